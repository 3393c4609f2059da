/*
 * Builds the rows of the session list from stored summaries or live fields, orders them, and works
 * out what changed between two lists. It keeps no state.
 */
#include "Engine/Manager/SessionRows.hpp"

#include "Engine/Publishing/ActivityLines.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace kestrune {

// A pinned row comes first whatever its state, then the lower state rank, then the later date.
// Full ties give false both ways, as a sort needs, and the stable sort leaves them in their
// existing order.
bool SessionRows::precedes(const DashboardRow& a, const DashboardRow& b) {
    if (a.pinned != b.pinned)
        return a.pinned;
    if (sortRank(a.state) != sortRank(b.state))
        return sortRank(a.state) < sortRank(b.state);
    return a.updatedAt > b.updatedAt;
}

void SessionRows::sort(std::vector<DashboardRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), precedes);
}

DashboardRow SessionRows::fromSummary(const SessionSummary& summary) {
    return {
        .id = summary.info.id,
        .title = summary.shortTitle(),
        .cwd = summary.info.cwd,
        .state = AgentRuntimeState::inactive,
        .activityLine = std::string(ActivityLines::viewingHistory),
        .modelId = summary.currentModelId,
        .pinned = summary.pinned,
        .archived = summary.archived,
        .updatedAt = summary.lastActiveAt.value_or(summary.updatedAt),
        .contextTokensUsed = 0,
    };
}

// A running turn shows as working whatever state is recorded, and a negative token estimate
// becomes 0. With `listed`, the date is the last activity if known, as in fromSummary; otherwise
// it is the last update.
DashboardRow SessionRows::fromFields(const std::string& id, const DashboardFields& fields, bool listed) {
    const SessionSummary& summary = fields.summary;
    return {
        .id = id,
        .title = summary.shortTitle(),
        .cwd = summary.info.cwd,
        .state = fields.isRunning ? AgentRuntimeState::working : fields.state,
        .activityLine = fields.activityLine,
        .modelId = fields.model,
        .pinned = summary.pinned,
        .archived = summary.archived,
        .updatedAt = listed ? summary.lastActiveAt.value_or(summary.updatedAt) : summary.updatedAt,
        .contextTokensUsed = std::max<std::int64_t>(fields.contextTokensEstimate, 0),
    };
}

// From A, B, C to A, changed C, D, the result is changed C and D, removed B. A mere change of
// order gives no difference.
SessionRows::Difference SessionRows::difference(const std::vector<DashboardRow>& before,
                                                const std::vector<DashboardRow>& after) {
    // Keys and pointers refer into `before`, which must stay unmodified meanwhile. Matched rows
    // are erased, so what remains at the end was removed.
    std::unordered_map<std::string_view, const DashboardRow*> earlier;
    earlier.reserve(before.size());
    for (const DashboardRow& row : before)
        earlier.emplace(row.id, &row);
    Difference result;
    for (const DashboardRow& row : after) {
        const auto found = earlier.find(row.id);
        if (found == earlier.end() || !(*found->second == row))
            result.changed.push_back(row);
        if (found != earlier.end())
            earlier.erase(found);
    }
    // In the order they were shown.
    for (const DashboardRow& row : before) {
        if (earlier.contains(row.id))
            result.removedIds.push_back(row.id);
    }
    return result;
}

} // namespace kestrune
