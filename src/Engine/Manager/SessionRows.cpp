#include "Engine/Manager/SessionRows.hpp"

#include "Engine/Publishing/ActivityLines.hpp"

#include <algorithm>

namespace kestrune {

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

} // namespace kestrune
