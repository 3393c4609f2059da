#pragma once

#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include <array>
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

// A row as the layout keeps it, with its lower-cased search texts and its line's key; never changed
// (a changed row is a new one).
struct LayoutRow {
    std::shared_ptr<const DashboardRow> row;
    SearchTexts texts;
    std::string key;
    // Its line without and with its folder shown (not being renamed), made once: lists share them.
    std::array<std::shared_ptr<const SidebarEntry>, 2> lines;

    explicit LayoutRow(const DashboardRow& from);
};

// The folders of `rows`, each once, in the order of their sections: by `workspaceSortsBefore`, ties
// by the paths' bytes.
std::vector<std::string> sectionOrderOfFolders(const std::vector<DashboardRow>& rows, std::string_view home,
                                               const TextCompare& compare);

// Every stored session's row made searchable once, in the list's order (ties in the store's order),
// with the folders in section order: what a search beyond the app's list matches against. Built off
// the GUI thread.
struct StoredRowIndex {
    std::vector<std::shared_ptr<const LayoutRow>> rows;
    std::vector<std::string> folders;

    StoredRowIndex(const std::vector<DashboardRow>& stored, std::string_view home,
                   const TextCompare& compare);
};

// The stored rows that contain `query` (lower-cased), in the index's order, and their folders in
// section order. Made off the GUI thread; a search shows them beside the app's rows.
struct StoredMatches {
    std::string query;
    std::vector<std::shared_ptr<const LayoutRow>> rows;
    std::vector<std::string> folders;

    StoredMatches(const StoredRowIndex& index, std::string query);
};

// The sections and rows of the sidebar from the visible rows. The rows are sorted once per change
// of the list and lower-cased once per changed row, so a search or a collapse only walks them. While
// a search lasts, the stored rows it matched beyond the list are merged in as they are laid out (a
// listed row wins over its stored copy).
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
    // The stored matches a search shows beside the rows; null: none. Their order and folders come
    // made, so taking them costs the GUI thread nothing but the next layout. Answers the ones held.
    std::shared_ptr<const StoredMatches> setStoredMatches(std::shared_ptr<const StoredMatches> matches);
    const StoredMatches* storedMatches() const { return stored_.get(); }
    // The lines `state` shows; a row's line is its own shared one unless it is being renamed.
    std::vector<std::shared_ptr<const SidebarEntry>> lines(const SidebarViewState& state) const;
    std::vector<SidebarEntry> entries(const SidebarViewState& state) const;
    // Whether the visible rows that contain `a` are the ones that contain `b` (both lower-cased).
    bool sameVisibleMatches(std::string_view a, std::string_view b) const;

    // The rows a workspace section lists for `state`, collapsed or not, in the list's order.
    std::vector<DashboardRow> workspaceRows(const std::string& path, const SidebarViewState& state) const;
    // The visible row of `id`, or the stored match, if any.
    const DashboardRow* row(const std::string& id) const;
    const std::string& home() const { return home_; }

  private:
    using Item = LayoutRow;

    std::unique_ptr<Item> takeOut(const std::string& id);
    // The rows `state` shows, in the list's order: the visible ones and, while searching, the stored
    // matches the list does not hold.
    std::vector<const Item*> shownRows(const SidebarViewState& state) const;
    // The folders in section order, the stored matches' among them.
    void mergeFolders();
    void addFolder(const std::string& path);
    void dropFolderIfUnused(const std::string& path);
    void appendSection(std::vector<std::shared_ptr<const SidebarEntry>>& out, SidebarEntry header,
                       const std::vector<const Item*>& rows, bool userCollapsed,
                       const SidebarViewState& state, bool showWorkspace) const;

    std::string home_;
    TextCompare compare_;
    // By `rowSortsBefore`, ties in the model's order; by pointer, so sorting moves no texts.
    std::vector<std::unique_ptr<Item>> ordered_;
    std::unordered_map<std::string, Item*> itemById_;
    // Every folder of the rows, in section order; and with the stored matches' folders.
    std::vector<std::string> workspaceOrder_;
    std::shared_ptr<const StoredMatches> stored_;
    std::vector<std::string> mergedFolders_;
};

} // namespace kestrune::SidebarRules
