#pragma once

#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune::SidebarRules {

enum class EntryKind { statusHeader, workspaceHeader, archivedHeader, row };

// One line of the sidebar's flat list: a section header or a session row. `key` names it across
// rebuilds ("row:<id>", "state:<state>", "workspace:<path>", "archived").
struct SidebarEntry {
    EntryKind kind = EntryKind::row;
    std::string key;

    // Headers.
    AgentRuntimeState state = AgentRuntimeState::idle;
    std::string workspacePath;
    std::string title;
    int count = 0;
    // Shown collapsed (the user's flag, unless searching or the section holds the open session).
    bool collapsed = false;
    // A workspace header of the shown session's folder.
    bool current = false;

    // Rows. Unchanged rows keep their pointer across rebuilds.
    std::shared_ptr<const DashboardRow> row;
    bool showWorkspace = false;
    bool isRenaming = false;

    // What a delegate shows: equal entries need no redraw.
    bool operator==(const SidebarEntry& other) const;
};

// The view's state that decides the layout.
struct SidebarViewState {
    std::string filter;
    bool groupByWorkspace = false;
    std::set<AgentRuntimeState> collapsedStates;
    std::set<std::string> collapsedWorkspaces;
    bool collapsedArchived = true;
    std::optional<std::string> selectedId;
    std::optional<std::string> currentWorkspace;
    std::optional<std::string> renamingId;

    bool searching() const { return !filter.empty(); }
};

// The list's order of rows with ties broken by their order in the app's list, as a stable sort of that
// list would leave them. `indexOf` gives a row's place in the app's list; it is asked only for ties.
class RowOrder {
  public:
    explicit RowOrder(std::function<int(const std::string&)> indexOf) : indexOf_(std::move(indexOf)) {}
    bool operator()(const DashboardRow& a, const DashboardRow& b) const;

  private:
    std::function<int(const std::string&)> indexOf_;
};

// One row an incremental update changed: `before` is null for a new row, `after` for a removed one;
// `matched…` say whether the search matched it then.
struct RowChange {
    std::shared_ptr<const DashboardRow> before;
    std::shared_ptr<const DashboardRow> after;
    bool matchedBefore = false;
    bool matchedAfter = false;
};

// The sections and rows of the sidebar from the visible rows. The rows are sorted once per change
// of the list and lower-cased once per changed row, so a search or a collapse only walks them.
class SidebarLayout {
  public:
    SidebarLayout(std::string home, TextCompare compare);

    void setRows(const std::vector<DashboardRow>& visibleRows);
    // The rows `changed` (new or updated) and `removed` (by id) put in place one by one, every other
    // row keeping its place: what `setRows` of the whole list would give when the other rows kept
    // their order in the app's list. `query` is the lower-cased search.
    std::vector<RowChange> updateRows(const std::vector<const DashboardRow*>& changed,
                                      const std::vector<std::string>& removed, std::string_view query,
                                      const RowOrder& order);
    std::vector<SidebarEntry> entries(const SidebarViewState& state) const;

    // The rows a workspace section lists for `state`, collapsed or not, in the list's order.
    std::vector<DashboardRow> workspaceRows(const std::string& path, const SidebarViewState& state) const;
    // The visible row of `id`, if any.
    const DashboardRow* row(const std::string& id) const;
    const std::string& home() const { return home_; }

  private:
    struct Item {
        std::shared_ptr<const DashboardRow> row;
        SearchTexts texts;
        std::string key;
    };

    std::unique_ptr<Item> takeOut(const std::string& id);
    void addFolder(const std::string& path);
    void dropFolderIfUnused(const std::string& path);
    void appendSection(std::vector<SidebarEntry>& out, SidebarEntry header,
                       const std::vector<const Item*>& rows, bool userCollapsed,
                       const SidebarViewState& state, bool showWorkspace) const;

    std::string home_;
    TextCompare compare_;
    // By `rowSortsBefore`, ties in the model's order; by pointer, so sorting moves no texts.
    std::vector<std::unique_ptr<Item>> ordered_;
    std::unordered_map<std::string, Item*> itemById_;
    // Every folder of the rows, in section order.
    std::vector<std::string> workspaceOrder_;
};

} // namespace kestrune::SidebarRules
