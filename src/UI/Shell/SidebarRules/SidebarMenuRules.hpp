#pragma once

#include "Model/Records/DashboardRow.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune::SidebarRules {

// The sessions a row action acts on: the whole selection when it holds several ids and this row
// among them (in the set's order), else the row alone.
std::vector<std::string> actionTargetIds(const std::string& rowId, const std::set<std::string>& selection);

enum class RowAction { open, rename, makeInactive, archive, unarchive, fork, remove };

struct MenuItem {
    RowAction action;
    std::string label;
    bool destructive = false;
    bool dividerBefore = false;
    bool operator==(const MenuItem&) const = default;
};

// The context menu of `clicked` (the row as the list shows it, which may have left the model):
// one row's items, or the items for the whole selection when the row is part of a larger one.
std::vector<MenuItem> rowMenu(const DashboardRow& clicked, const std::set<std::string>& selection,
                              const std::vector<DashboardRow>& allRows);

// The header's buttons while several rows are selected, with their tooltips.
struct SelectionAction {
    RowAction action;
    std::string symbol;
    std::string tooltip;
    bool operator==(const SelectionAction&) const = default;
};
std::vector<SelectionAction> selectionActions(const std::set<std::string>& selection,
                                              const std::vector<DashboardRow>& allRows);

// The open-workspace button's menu. A new session in the current workspace keeps the path it had
// when the menu was built; that item is left out without a current workspace.
enum class NewSessionAction { newSessionIn, newSessionAnywhere, openWorkspace, chooseFolder };

struct NewSessionMenuItem {
    NewSessionAction action;
    std::string label;
    std::optional<std::string> path;
    bool dividerBefore = false;
    bool operator==(const NewSessionMenuItem&) const = default;
};
std::vector<NewSessionMenuItem> newSessionMenu(const std::optional<std::string>& currentPath,
                                               const std::optional<std::string>& currentName);

enum class WorkspaceAction { newSessionHere, openWorkspace, copyPath, reveal, toggleCollapsed };

struct WorkspaceMenuItem {
    WorkspaceAction action;
    std::string label;
    bool dividerBefore = false;
    bool operator==(const WorkspaceMenuItem&) const = default;
};

// A workspace section header's menu. The expand or collapse item follows the section as it is
// shown (`shownCollapsed`), not the user's stored flag, and is left out while searching.
std::vector<WorkspaceMenuItem> workspaceSectionMenu(bool shownCollapsed, bool searching);
// The menu of the strip that names the current workspace.
std::vector<WorkspaceMenuItem> currentWorkspaceMenu();

} // namespace kestrune::SidebarRules
