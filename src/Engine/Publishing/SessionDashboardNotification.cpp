/*
 * Flattens a session's row values and its summary into one notification, stamped with the sequence
 * number the caller passes in.
 */
#include "Engine/Publishing/SessionDashboardNotification.hpp"

namespace kestrune {

SessionDashboardNotification SessionDashboardNotification::make(const DashboardFields& fields,
                                                                std::uint64_t seq) {
    const SessionSummary& summary = fields.summary;
    // Designated initializers must follow the order in which the members are declared, so moving a
    // member in the struct means moving it here.
    return {
        .sessionId = summary.info.id,
        .seq = seq,
        .state = fields.state,
        .activityLine = fields.activityLine,
        .model = fields.model,
        .isRunning = fields.isRunning,
        .contextTokens = fields.contextTokensEstimate,
        .title = summary.shortTitle(),
        .cwd = summary.info.cwd,
        .pinned = summary.pinned,
        .archived = summary.archived,
        .updatedAt = summary.lastActiveAt.value_or(summary.updatedAt),
    };
}

} // namespace kestrune
