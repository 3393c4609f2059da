/*
 * Merges a dashboard notification with the session's warm snapshot, if there is one, into the row
 * to show. Whether it runs is decided first, then its state, then its activity line, since each
 * step reads the one before.
 */
#include "App/DashboardPatchRules.hpp"

#include "App/SessionRowRules.hpp"

#include <algorithm>

namespace kestrune::DashboardPatchRules {

namespace {

bool isAtRest(AgentRuntimeState state) {
    return state == AgentRuntimeState::idle || state == AgentRuntimeState::completed ||
           state == AgentRuntimeState::failed;
}

std::optional<std::string> settledWord(AgentRuntimeState state) {
    switch (state) {
    case AgentRuntimeState::idle:
    case AgentRuntimeState::completed:
        return "Done";
    case AgentRuntimeState::inactive:
        return "Viewing history";
    case AgentRuntimeState::failed:
        return "Failed";
    default:
        return std::nullopt;
    }
}

} // namespace

PatchedRow patchedRow(const SessionDashboardNotification& patch, const SessionSnapshot* warm) {
    std::string activityLine = patch.activityLine;
    AgentRuntimeState state = patch.state;
    bool running = patch.isRunning;
    // A running snapshot overrules the patch, even one that says the session has stopped.
    if (warm && warm->isRunning) {
        activityLine = warm->activityLine;
        state = AgentRuntimeState::working;
        running = true;
    } else if (warm) {
        // A snapshot that is not running yet still says working has no resting state to offer, so
        // the patch's state stays.
        if (warm->state != AgentRuntimeState::working) {
            state = warm->state;
            if (SessionRowRules::isTransientActivityLine(activityLine)) {
                activityLine = warm->activityLine;
            }
        }
        running = false;
    } else if (running) {
        state = AgentRuntimeState::working;
    }
    if (!running) {
        state = SessionRowRules::stateAtRest(patch.sessionId, state);
    }
    // Has to come after `stateAtRest`, as the word follows the final state: completed turns a
    // transient line into "Done".
    if (!running && SessionRowRules::isTransientActivityLine(activityLine)) {
        if (auto word = settledWord(state)) {
            activityLine = *word;
        }
    }
    DashboardRow row{
        .id = patch.sessionId,
        .title = patch.title,
        .cwd = patch.cwd,
        .state = state,
        .activityLine = std::move(activityLine),
        .modelId = patch.model,
        .pinned = patch.pinned,
        .archived = patch.archived,
        .updatedAt = patch.updatedAt,
        .contextTokensUsed = std::max<std::int64_t>(patch.contextTokens, 0),
    };
    // Either state at rest is enough: a patch saying completed counts even when the row's state
    // became inactive.
    return {std::move(row), !running && (isAtRest(state) || isAtRest(patch.state))};
}

} // namespace kestrune::DashboardPatchRules
