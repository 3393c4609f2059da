/*
 * Holds the rules by which sidebar rows are filtered, searched, ordered and named, as functions
 * that keep no state. Ordering rests on the rank of a state in `statusSectionOrder`, so changing
 * that array reorders rows as well as sections. Folder names all start from the last piece of the
 * path, and the display name and section title lengthen it only where it would mislead.
 * Locale-aware comparison is passed in by the caller.
 */
#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include "Support/Text.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"

#include <algorithm>
#include <set>

namespace kestrune::SidebarRules {

// The rank is the position in the array: needsInput gives 0 and failed gives 6. A state missing
// from the array would get 7 and sort after the rest.
int stateRank(AgentRuntimeState state) {
    return static_cast<int>(std::find(statusSectionOrder.begin(), statusSectionOrder.end(), state) -
                            statusSectionOrder.begin());
}

StateStyle stateStyle(AgentRuntimeState state) {
    // There is no default case, so a compiler can warn when a new state is not handled here.
    switch (state) {
    case AgentRuntimeState::needsInput:
        return {"exclamationmark.circle.fill", StateColour::yellow, "Needs input"};
    case AgentRuntimeState::working:
        return {"circle.dotted", StateColour::accent, "Working"};
    case AgentRuntimeState::completed:
        return {"checkmark.circle.fill", StateColour::green, "Completed"};
    case AgentRuntimeState::blocked:
        return {"hand.raised.fill", StateColour::orange, "Blocked"};
    case AgentRuntimeState::idle:
        return {"circle", StateColour::secondary, "Idle"};
    case AgentRuntimeState::inactive:
        return {"moon.zzz", StateColour::fadedSecondary, "Inactive"};
    case AgentRuntimeState::failed:
        return {"xmark.circle.fill", StateColour::red, "Failed"};
    }
    // Reached only by a value outside the cases above, which is then drawn as idle.
    return {"circle", StateColour::secondary, "Idle"};
}

// `rows` is the function's own copy, so it is filtered in place; the rows that stay keep their
// order.
std::vector<DashboardRow> visibleRows(std::vector<DashboardRow> rows, bool demoMode) {
    if (demoMode) {
        std::erase_if(rows, [](const DashboardRow& row) { return !row.id.starts_with("demo-show-"); });
    }
    return rows;
}

// The texts are copies, so a row that changes needs a new SearchTexts.
SearchTexts::SearchTexts(const DashboardRow& row)
    : fields{lowercased(row.title), lowercased(row.cwd), lowercased(row.activityLine),
             lowercased(workspaceShortName(row.cwd))} {}

// A query must lie within one field: with title "Fix login" and folder "/src/app", "login" matches
// through the title, but no match can run from one field into the next. An empty query is found at
// position 0.
bool SearchTexts::matches(std::string_view query) const {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const std::string& field) { return field.find(query) != std::string::npos; });
}

// The time counts only within one state: a needsInput row updated at 10 comes before a working row
// updated at 20, as 0 < 1. Equal rows give false both ways, which sorting requires.
bool rowSortsBeforeIgnoringPin(const DashboardRow& a, const DashboardRow& b) {
    if (const int ra = stateRank(a.state), rb = stateRank(b.state); ra != rb) {
        return ra < rb;
    }
    return a.updatedAt > b.updatedAt;
}

// The pin outweighs the state, so a pinned idle row comes before an unpinned one that needs input.
bool rowSortsBefore(const DashboardRow& a, const DashboardRow& b) {
    if (a.pinned != b.pinned) {
        return a.pinned;
    }
    return rowSortsBeforeIgnoringPin(a, b);
}

void sortRows(std::vector<DashboardRow>& rows,
              bool (*sortsBefore)(const DashboardRow&, const DashboardRow&)) {
    std::stable_sort(rows.begin(), rows.end(), sortsBefore);
}

// Paths are not normalised, so "/src/app" and "/src/app/" form two groups. The map runs in the
// order of the path strings, not in section order.
std::map<std::string, std::vector<DashboardRow>> groupRowsByWorkspace(const std::vector<DashboardRow>& rows) {
    std::map<std::string, std::vector<DashboardRow>> groups;
    for (const auto& row : rows) {
        groups[row.cwd].push_back(row);
    }
    return groups;
}

// "/src/app/" gives "app", as the empty piece after the last slash is dropped; "/" and an empty
// path leave no pieces.
std::string workspaceShortName(std::string_view path) {
    const auto pieces = splitDroppingEmpty(path, '/');
    return pieces.empty() ? "/" : std::string(pieces.back());
}

std::string workspaceDisplayName(std::string_view path, std::string_view home) {
    std::string name = workspaceShortName(path);
    return name == "~" ? abbreviatedPath(path, home) : name;
}

std::string workspaceSectionTitle(std::string_view path, const std::vector<std::string>& listedPaths,
                                  std::string_view home) {
    const std::string name = workspaceShortName(path);
    const auto sameName =
        std::count_if(listedPaths.begin(), listedPaths.end(),
                      [&](const std::string& other) { return workspaceShortName(other) == name; });
    // The threshold is 2 because `listedPaths` is expected to hold `path` itself. With "/a/app"
    // and "/b/app" listed, "app" counts 2 and the longer form is used; with "/a/app" alone it
    // counts 1 and "app" is enough.
    return sameName >= 2 ? abbreviatedPath(path, home) : name;
}

// Two folders named "app" compare equal by name, so their paths decide. If `compare` also finds
// the paths equal, as it may when they differ only in case, neither sorts first.
bool workspaceSortsBefore(std::string_view a, std::string_view b, std::string_view home,
                          const TextCompare& compare) {
    const int byName = compare(workspaceDisplayName(a, home), workspaceDisplayName(b, home));
    return (byName != 0 ? byName : compare(a, b)) < 0;
}

std::optional<std::string> currentWorkspacePath(const std::optional<std::string>& activeSnapshotCwd,
                                                const std::optional<std::string>& selectedId,
                                                const std::vector<DashboardRow>& allRows) {
    // Presence alone decides: a snapshot folder wins even if it is an empty string, and the
    // selected row is not consulted.
    if (activeSnapshotCwd) {
        return activeSnapshotCwd;
    }
    if (!selectedId) {
        return std::nullopt;
    }
    const auto row = std::find_if(allRows.begin(), allRows.end(),
                                  [&](const DashboardRow& candidate) { return candidate.id == *selectedId; });
    // A selected id without a row gives no folder, the same as no selection.
    return row == allRows.end() ? std::nullopt : std::optional(row->cwd);
}

} // namespace kestrune::SidebarRules
