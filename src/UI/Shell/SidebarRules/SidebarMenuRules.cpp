/*
 * Builds the sidebar's menus and selection buttons as plain lists of action, label and flags; it
 * neither carries an action out nor keeps state between calls. The row menu and the header buttons
 * share one path: the target ids are settled first, then the rows found for them are boiled down
 * to flags that decide which items appear. Labels count the ids, while the flags come from the
 * rows, so an id whose row is gone still counts in "Delete 3 Sessions…". The workspace menus need
 * no rows at all.
 */
#include "UI/Shell/SidebarRules/SidebarMenuRules.hpp"

#include <algorithm>

namespace kestrune::SidebarRules {

namespace {

struct Targets {
    std::size_t count = 0;
    // Ids without a row count as inactive and as not archived.
    bool allInactive = true;
    // Judged over the ids that have a row. With ids a, b and c, where only a and b have rows and
    // both are archived, this is true.
    bool allArchived = false;
};

// Goes through the rows rather than the ids, so an id without a row adds nothing and leaves the
// defaults standing. Each row searches `ids` from the start, so the cost grows with rows times
// ids.
Targets targetsOf(const std::vector<std::string>& ids, const std::vector<DashboardRow>& allRows) {
    Targets targets{.count = ids.size()};
    std::size_t withRow = 0;
    std::size_t archived = 0;
    for (const auto& row : allRows) {
        if (std::find(ids.begin(), ids.end(), row.id) == ids.end()) {
            continue;
        }
        ++withRow;
        archived += row.archived ? 1 : 0;
        // One row in any other state, idle and failed included, clears the flag for good.
        targets.allInactive = targets.allInactive && row.state == AgentRuntimeState::inactive;
    }
    // Without the first test, ids with no rows would compare 0 with 0 and be offered Unarchive.
    targets.allArchived = withRow > 0 && archived == withRow;
    return targets;
}

} // namespace

// The result is never empty. With a and b selected, a click on c gives c alone, and the selection
// is left as it is. A selection of one falls through to the same single id.
std::vector<std::string> actionTargetIds(const std::string& rowId, const std::set<std::string>& selection) {
    if (selection.size() > 1 && selection.contains(rowId)) {
        return {selection.begin(), selection.end()};
    }
    return {rowId};
}

std::vector<MenuItem> rowMenu(const DashboardRow& clicked, const std::set<std::string>& selection,
                              const std::vector<DashboardRow>& allRows) {
    const auto ids = actionTargetIds(clicked.id, selection);
    const Targets targets = targetsOf(ids, allRows);
    std::vector<MenuItem> items;
    // One target id, though several other rows may be selected when the clicked row is not among
    // them.
    if (ids.size() == 1) {
        items.push_back({RowAction::open, "Open"});
        items.push_back({RowAction::rename, "Rename…"});
        if (!targets.allInactive) {
            items.push_back({RowAction::makeInactive, "Make inactive"});
        }
        // Read from the clicked row, not from `targets`, so the choice still fits a row that has
        // left `allRows`. "Make inactive" does depend on `allRows` and is left out for such a row.
        items.push_back(clicked.archived ? MenuItem{RowAction::unarchive, "Unarchive"}
                                         : MenuItem{RowAction::archive, "Archive"});
        items.push_back({RowAction::fork, "Fork session"});
        items.push_back({RowAction::remove, "Delete…", true, true});
        return items;
    }
    const std::string n = std::to_string(ids.size());
    // Opening stays with the clicked row, hence its title; the items below act on the whole
    // selection.
    items.push_back({RowAction::open, "Open " + clicked.title});
    if (!targets.allInactive) {
        items.push_back({RowAction::makeInactive, "Make " + n + " Inactive"});
    }
    // A mixed selection is offered Archive: three rows with two archived give 2 against 3, so
    // "Archive 3 Sessions".
    items.push_back(targets.allArchived ? MenuItem{RowAction::unarchive, "Unarchive " + n + " Sessions"}
                                        : MenuItem{RowAction::archive, "Archive " + n + " Sessions"});
    items.push_back({RowAction::remove, "Delete " + n + " Sessions…", true, true});
    return items;
}

std::vector<SelectionAction> selectionActions(const std::set<std::string>& selection,
                                              const std::vector<DashboardRow>& allRows) {
    // Returning here also means the labels below can use the plural throughout.
    if (selection.size() < 2) {
        return {};
    }
    const std::vector<std::string> ids(selection.begin(), selection.end());
    const Targets targets = targetsOf(ids, allRows);
    const std::string n = std::to_string(ids.size());
    std::vector<SelectionAction> actions;
    if (!targets.allInactive) {
        actions.push_back(
            {RowAction::makeInactive, "pause.circle", "Make " + n + " selected sessions inactive"});
    }
    actions.push_back(targets.allArchived ? SelectionAction{RowAction::unarchive, "tray.and.arrow.up",
                                                            "Unarchive " + n + " selected sessions"}
                                          : SelectionAction{RowAction::archive, "archivebox",
                                                            "Archive " + n + " selected sessions"});
    actions.push_back({RowAction::remove, "trash", "Delete " + n + " selected sessions"});
    return actions;
}

std::vector<NewSessionMenuItem> newSessionMenu(const std::optional<std::string>& currentPath,
                                               const std::optional<std::string>& currentName) {
    std::vector<NewSessionMenuItem> items;
    // The name makes the label and the path goes with the item, so either one missing leaves the
    // item out.
    if (currentPath && currentName) {
        items.push_back({NewSessionAction::newSessionIn, "New session in " + *currentName, currentPath});
    }
    items.push_back({NewSessionAction::newSessionAnywhere, "New session in current workspace"});
    // The empty path is spelled out only to reach `dividerBefore`, the member after it.
    items.push_back({NewSessionAction::openWorkspace, "Open workspace…", std::nullopt, true});
    items.push_back({NewSessionAction::chooseFolder, "Choose folder…"});
    return items;
}

std::vector<WorkspaceMenuItem> workspaceSectionMenu(bool shownCollapsed, bool searching) {
    std::vector<WorkspaceMenuItem> items{{WorkspaceAction::newSessionHere, "New session here"},
                                         {WorkspaceAction::openWorkspace, "Open Workspace"},
                                         {WorkspaceAction::copyPath, "Copy Path"},
                                         {WorkspaceAction::reveal, "Show in File Manager"}};
    if (!searching) {
        // The divider belongs to this item, so leaving the item out leaves no stray divider at the
        // end.
        items.push_back({WorkspaceAction::toggleCollapsed, shownCollapsed ? "Expand" : "Collapse", true});
    }
    return items;
}

// Takes no state, as this menu has no collapse item. `reveal` is the same action as in the section
// menu under another label.
std::vector<WorkspaceMenuItem> currentWorkspaceMenu() {
    return {{WorkspaceAction::newSessionHere, "New session here"},
            {WorkspaceAction::reveal, "Open in File Manager"},
            {WorkspaceAction::copyPath, "Copy Path"}};
}

} // namespace kestrune::SidebarRules
