#pragma once

#include "Model/Records/DashboardRow.hpp"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::SidebarRules {

// The colour a state is drawn in; the view resolves it against the theme.
enum class StateColour { yellow, accent, green, orange, secondary, fadedSecondary, red };

struct StateStyle {
    std::string_view symbol;
    StateColour colour;
    std::string_view title;
};

// The order of the status sections (and the rank a row's state sorts by).
inline constexpr std::array statusSectionOrder{
    AgentRuntimeState::needsInput, AgentRuntimeState::working, AgentRuntimeState::completed,
    AgentRuntimeState::blocked,    AgentRuntimeState::idle,    AgentRuntimeState::inactive,
    AgentRuntimeState::failed,
};
int stateRank(AgentRuntimeState state);
StateStyle stateStyle(AgentRuntimeState state);

// The rows the sidebar may show: all of them, or in demo mode only the showcase rows.
std::vector<DashboardRow> visibleRows(std::vector<DashboardRow> rows, bool demoMode);

// What a search looks at, lower-cased once per row: title, folder, activity line, short folder name.
struct SearchTexts {
    std::array<std::string, 4> fields;
    explicit SearchTexts(const DashboardRow& row);
    // `query` is already lower-cased; an empty query matches every row.
    bool matches(std::string_view query) const;
};

// Pinned first, then by state rank, then the newest change; otherwise neither sorts first.
bool rowSortsBefore(const DashboardRow& a, const DashboardRow& b);
// State rank, then the newest change (the row a workspace opens).
bool rowSortsBeforeIgnoringPin(const DashboardRow& a, const DashboardRow& b);
// Stable: rows neither order puts first keep their order.
void sortRows(std::vector<DashboardRow>& rows, bool (*sortsBefore)(const DashboardRow&, const DashboardRow&));

// By exact `cwd`; each group keeps the input order.
std::map<std::string, std::vector<DashboardRow>> groupRowsByWorkspace(const std::vector<DashboardRow>& rows);

// The last piece of a path with its slashes trimmed; "/" when nothing is left.
std::string workspaceShortName(std::string_view path);
// The short name, but "~" is spelled out as the abbreviated path (which is "~" too, or the folder's
// own path when the folder merely has that name).
std::string workspaceDisplayName(std::string_view path, std::string_view home);
// The short name, or the abbreviated path when another listed path has the same short name.
std::string workspaceSectionTitle(std::string_view path, const std::vector<std::string>& listedPaths,
                                  std::string_view home);

// A caseless, locale-aware comparison of two texts: negative, zero or positive.
using TextCompare = std::function<int(std::string_view, std::string_view)>;
// By display name, then by full path.
bool workspaceSortsBefore(std::string_view a, std::string_view b, std::string_view home,
                          const TextCompare& compare);

// The folder of the shown session: the active snapshot's, else the selected row's.
std::optional<std::string> currentWorkspacePath(const std::optional<std::string>& activeSnapshotCwd,
                                                const std::optional<std::string>& selectedId,
                                                const std::vector<DashboardRow>& allRows);

} // namespace kestrune::SidebarRules
