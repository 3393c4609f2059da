/*
 * Holds the rules for session rows: how a snapshot becomes a row, how rows are ordered, when an
 * update is worth storing, and which row is selected after a removal. The functions keep no state
 * and work on what they are given. `upsertRow` edits a list in place, while `upsertPlacement`
 * computes the same outcome as a position without touching the list; both rest on `sameLiveFields`
 * and `rowPrecedes`, so a change to either of those affects the two alike.
 */
#include "App/SessionRowRules.hpp"

#include "Engine/Publishing/ActivityLines.hpp"

#include <algorithm>
#include <chrono>

namespace kestrune::SessionRowRules {

namespace {

constexpr std::string_view demoRowPrefix = "demo-show-";
// Times less than this apart count as equal: 499 ms is no change, 500 ms is one.
constexpr auto upsertThreshold = std::chrono::milliseconds(500);

// The fields an upsert compares: the ones a running session changes without a takeover.
bool sameLiveFields(const DashboardRow& stored, const DashboardRow& incoming) {
    // Subtracts the earlier from the later, so the gap is never negative, whichever row is newer.
    const auto apart = stored.updatedAt > incoming.updatedAt ? stored.updatedAt - incoming.updatedAt
                                                             : incoming.updatedAt - stored.updatedAt;
    // Differences in `pinned`, `archived` or `cwd` alone do not count as a change here.
    return stored.state == incoming.state && stored.activityLine == incoming.activityLine &&
           stored.contextTokensUsed == incoming.contextTokensUsed && stored.title == incoming.title &&
           stored.modelId == incoming.modelId && apart < upsertThreshold;
}

// The settled word for a finished session whose snapshot still carries an in-turn line.
std::string settledActivityLine(AgentRuntimeState state, const std::string& line) {
    // Only in-turn lines are replaced; any other text is kept whatever the state.
    if (!isTransientActivityLine(line)) {
        return line;
    }
    switch (state) {
    case AgentRuntimeState::inactive:
        return std::string(ActivityLines::viewingHistory);
    case AgentRuntimeState::failed:
        return std::string(ActivityLines::failed);
    case AgentRuntimeState::idle:
    case AgentRuntimeState::completed:
        return std::string(ActivityLines::done);
    default:
        // Working, blocked and waiting for input are not finished states, so their line stays.
        return line;
    }
}

} // namespace

bool isDemoRow(const DashboardRow& row, std::string_view demoWorkspace) {
    // Without the empty check, an unset demo workspace would match rows whose `cwd` is empty.
    return row.id.starts_with(demoRowPrefix) || (!demoWorkspace.empty() && row.cwd == demoWorkspace);
}

AgentRuntimeState stateAtRest(std::string_view sessionId, AgentRuntimeState state) {
    // A session that is not running cannot still be working, so it counts as completed. Demo rows
    // are exempt, which lets them show the working state with no turn behind them.
    if (state == AgentRuntimeState::working && !sessionId.starts_with(demoRowPrefix)) {
        return AgentRuntimeState::completed;
    }
    return state;
}

std::vector<DashboardRow> rowsForDisplay(std::vector<DashboardRow> rows, bool demoMode,
                                         std::string_view demoWorkspace) {
    if (demoMode) {
        std::erase_if(rows, [&](const DashboardRow& row) { return !isDemoRow(row, demoWorkspace); });
    }
    return rows;
}

int stateRank(AgentRuntimeState state) {
    switch (state) {
    case AgentRuntimeState::needsInput:
        return 0;
    case AgentRuntimeState::working:
        return 1;
    case AgentRuntimeState::completed:
        return 2;
    case AgentRuntimeState::blocked:
        return 3;
    case AgentRuntimeState::idle:
        return 4;
    case AgentRuntimeState::inactive:
        return 5;
    case AgentRuntimeState::failed:
        return 6;
    }
    // Reached only by a value outside the named states, which sorts last. The switch has no
    // default, so compilers can warn when a new state lacks a rank.
    return 7;
}

// Pinned comes first, then rank, then the newer time: a pinned failed row stands above an unpinned
// one that needs input. Rows equal in all three precede neither each other, and their order is
// left to the stable sort.
bool rowPrecedes(const DashboardRow& a, const DashboardRow& b) {
    if (a.pinned != b.pinned) {
        return a.pinned;
    }
    const int rankA = stateRank(a.state);
    const int rankB = stateRank(b.state);
    if (rankA != rankB) {
        return rankA < rankB;
    }
    return a.updatedAt > b.updatedAt;
}

bool isTransientActivityLine(std::string_view line) {
    return ActivityLines::isTransient(line);
}

DashboardRow rowFromSnapshot(const SessionSnapshot& snapshot) {
    const SessionSummary& summary = snapshot.summary;
    DashboardRow row;
    row.id = summary.info.id;
    row.cwd = summary.info.cwd;
    row.title = summary.shortTitle();
    if (snapshot.isRunning) {
        row.state = AgentRuntimeState::working;
        row.activityLine = snapshot.activityLine;
    } else {
        row.state = stateAtRest(row.id, snapshot.state);
        row.activityLine = settledActivityLine(snapshot.state, snapshot.activityLine);
    }
    row.modelId = snapshot.model;
    row.pinned = summary.pinned;
    row.archived = summary.archived;
    // The last activity decides the time when it is known; otherwise the summary's own update time
    // does.
    row.updatedAt = summary.lastActiveAt.value_or(summary.updatedAt);
    // A negative estimate is shown as 0.
    row.contextTokensUsed = std::max<std::int64_t>(snapshot.contextTokensEstimate, 0);
    return row;
}

bool upsertRow(std::vector<DashboardRow>& rows, const DashboardRow& row, bool demoMode,
               std::string_view demoWorkspace) {
    if (demoMode && !isDemoRow(row, demoWorkspace)) {
        return false;
    }
    auto stored =
        std::find_if(rows.begin(), rows.end(), [&](const DashboardRow& r) { return r.id == row.id; });
    if (stored != rows.end()) {
        if (sameLiveFields(*stored, row)) {
            return false;
        }
        *stored = row;
    } else {
        // Appended first, so the stable sort leaves a new row behind those it ties with.
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), rowPrecedes);
    return true;
}

// Finds by binary search where `upsertRow` would leave the row. `rows` must already be sorted by
// `rowPrecedes`, or the searches give a meaningless place. No value means nothing needs to change.
std::optional<RowPlacement> upsertPlacement(const std::vector<DashboardRow>& rows, const DashboardRow& row,
                                            bool demoMode, std::string_view demoWorkspace) {
    if (demoMode && !isDemoRow(row, demoWorkspace)) {
        return std::nullopt;
    }
    const auto stored =
        std::find_if(rows.begin(), rows.end(), [&](const DashboardRow& r) { return r.id == row.id; });
    if (stored != rows.end() && sameLiveFields(*stored, row)) {
        return std::nullopt;
    }
    // Among the other rows, which stay in order, the stable sort puts it after the rows it does not
    // precede and before those that precede it not; of its equals, those ahead of it stay ahead.
    const std::size_t count = rows.size() - (stored != rows.end() ? 1 : 0);
    // For a row not in the list this equals `rows.size()`, so `other` below skips nothing.
    const std::size_t skipped = static_cast<std::size_t>(stored - rows.begin());
    // Views the list as if the stored row were taken out: with it at 2, `other(1)` is `rows[1]`
    // and `other(2)` is `rows[3]`.
    const auto other = [&](std::size_t i) -> const DashboardRow& { return rows[i < skipped ? i : i + 1]; };
    // Finds the first index where `holds` is true, or `count` if there is none. `holds` must be
    // false up to some point and true from there on.
    const auto firstWhere = [&](auto holds) {
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (holds(other(middle))) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    };
    // The rows from `equalsStart` up to, but not including, `equalsEnd` are those that tie with
    // `row`.
    const std::size_t equalsStart = firstWhere([&](const DashboardRow& r) { return !rowPrecedes(r, row); });
    const std::size_t equalsEnd = firstWhere([&](const DashboardRow& r) { return rowPrecedes(row, r); });
    if (stored == rows.end()) {
        return RowPlacement{.to = equalsEnd};
    }
    // Moves no further than the order demands. With ties at 2 and 3, the bounds are 2 and 4: a row
    // stored at 1 goes to 2, one at 3 stays, and one at 6 goes to 4.
    return RowPlacement{.from = skipped, .to = std::clamp(skipped, equalsStart, equalsEnd)};
}

std::optional<std::string> selectionAfterRemoving(const std::vector<DashboardRow>& rows,
                                                  const std::optional<std::string>& selected,
                                                  const std::set<std::string>& removed) {
    // A selection that survives, or no selection at all, is returned as it is.
    if (!selected || !removed.contains(*selected)) {
        return selected;
    }
    const auto kept = [&](const DashboardRow& row) { return !removed.contains(row.id); };
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const DashboardRow& r) { return r.id == *selected; });
    if (at == rows.end()) {
        // The selected row is not in the list, so it has no neighbours or folder to go by; the
        // topmost kept row is taken.
        const auto first = std::find_if(rows.begin(), rows.end(), kept);
        return first == rows.end() ? std::nullopt : std::optional(first->id);
    }
    const std::string& cwd = at->cwd;
    const auto sameFolder = [&](const DashboardRow& row) { return kept(row) && row.cwd == cwd; };
    const auto below = [&](auto predicate) { return std::find_if(std::next(at), rows.end(), predicate); };
    const auto above = [&](auto predicate) {
        // A reverse iterator made from `at` points to the row just before it, so the search starts
        // directly above the selection and runs to the top.
        return std::find_if(std::make_reverse_iterator(at), rows.rend(), predicate);
    };
    // Folder outweighs distance, and below outweighs above. With A and C in one folder, B and D in
    // another, in the order A B C D, removing the selected C selects A, although B and D are
    // nearer.
    if (auto found = below(sameFolder); found != rows.end()) {
        return found->id;
    }
    if (auto found = above(sameFolder); found != rows.rend()) {
        return found->id;
    }
    if (auto found = below(kept); found != rows.end()) {
        return found->id;
    }
    if (auto found = above(kept); found != rows.rend()) {
        return found->id;
    }
    // Reached when no row is kept, so nothing can be selected.
    return std::nullopt;
}

} // namespace kestrune::SessionRowRules
