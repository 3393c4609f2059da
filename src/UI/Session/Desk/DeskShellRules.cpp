#include "DeskShellRules.hpp"

namespace kestrune {

DeskEffects DeskShellRules::shown(const DeskWatch& watch) {
    last_ = watch;
    return {.focusComposer = !watch.selectedSessionId.empty() && !watch.isAwaitingNewSession};
}

DeskEffects DeskShellRules::observe(const DeskWatch& next) {
    if (!last_) {
        return shown(next);
    }
    const DeskWatch before = *last_;
    last_ = next;
    DeskEffects effects;

    const bool switched = next.sessionId != before.sessionId;
    if (switched) {
        banner_.shown = false;
        banner_.hadQueue = false;
        banner_.nextPreview.reset();
        if (next.sessionId && !next.isAwaitingNewSession) {
            effects.focusComposer = true;
        }
    }

    if (switched) {
        // The newly shown session's epoch says nothing of a turn that just ended: recorded, no banner.
        if (next.turnEpoch > 0) {
            banner_.lastTurnEpoch = next.turnEpoch;
        }
    } else if (next.turnEpoch != before.turnEpoch && next.turnEpoch > 0 &&
               next.turnEpoch != banner_.lastTurnEpoch) {
        banner_.lastTurnEpoch = next.turnEpoch;
        // A stop and a rewind count an epoch too and leave the session idle: no prompt completed.
        if (!next.isIdle) {
            banner_.hadQueue = next.isRunning.value_or(false) || next.hasQueuedPrompts;
            banner_.nextPreview = next.nextQueuedPreview;
            banner_.shown = true;
            effects.startBannerTimer = true;
        }
    }

    if (next.selectedSessionId != before.selectedSessionId && !next.selectedSessionId.empty()) {
        effects.focusComposer = true;
    }
    if (before.isAwaitingNewSession && !next.isAwaitingNewSession) {
        effects.focusComposer = true;
    }
    return effects;
}

} // namespace kestrune
