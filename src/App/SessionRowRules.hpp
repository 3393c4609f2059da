#pragma once

#include "Engine/Session/SessionSnapshot.hpp"
#include "Model/Records/DashboardRow.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::SessionRowRules {

// Rows of the demo roster ("demo-show-…") and of the other sessions in the demo's workspace (forks of
// showcase sessions), when it is given: the only rows shown in demo mode.
bool isDemoRow(const DashboardRow& row, std::string_view demoWorkspace = {});
// The manager's rows as the list shows them: only the demo rows, in their order, in demo mode.
std::vector<DashboardRow> rowsForDisplay(std::vector<DashboardRow> rows, bool demoMode,
                                         std::string_view demoWorkspace = {});

// The list's order: pinned first, then by state (needs input, working, completed, blocked, idle,
// inactive, failed), then the most recently updated.
int stateRank(AgentRuntimeState state);
bool rowPrecedes(const DashboardRow& a, const DashboardRow& b);

// The state a row shows for a session that runs no turn: "working" left without a turn means the
// turn has finished (completed), except on a showcase row, where "working" is the scripted look the
// row keeps whether it is shown or not.
AgentRuntimeState stateAtRest(std::string_view sessionId, AgentRuntimeState state);

// An in-turn line ("Thinking…", "Calling read_file…"), as opposed to a settled one.
bool isTransientActivityLine(std::string_view line);

// The row a session's snapshot implies; a finished session's in-turn line becomes its settled word.
DashboardRow rowFromSnapshot(const SessionSnapshot& snapshot);

// Replaces the row of the same id (or appends it) and re-sorts the list stably. A row that differs
// only by less than half a second of `updatedAt`, or only in `cwd`, `pinned` or `archived`, changes
// nothing; nor does a non-demo row in demo mode. Returns whether `rows` changed.
bool upsertRow(std::vector<DashboardRow>& rows, const DashboardRow& row, bool demoMode,
               std::string_view demoWorkspace = {});

// Where `upsertRow` would take `row` in `rows`, which are in the list's order: from the place of its
// id (none for a new row) to the place it ends at. None when it would change nothing.
struct RowPlacement {
    std::optional<std::size_t> from;
    std::size_t to = 0;
};
std::optional<RowPlacement> upsertPlacement(const std::vector<DashboardRow>& rows, const DashboardRow& row,
                                            bool demoMode, std::string_view demoWorkspace = {});

// The session to select once `removed` leave the list: the selection itself when it stays; else the
// nearest remaining row in the same workspace folder (below first, then above), else any row below,
// else any above; none when nothing remains.
std::optional<std::string> selectionAfterRemoving(const std::vector<DashboardRow>& rows,
                                                  const std::optional<std::string>& selected,
                                                  const std::set<std::string>& removed);

} // namespace kestrune::SessionRowRules
