// The active snapshot, its chrome and the snapshot cache.
#include "App/AppModel.hpp"

#include "App/SessionRowRules.hpp"
#include "App/ShownSessionRules.hpp"

namespace kestrune {

void AppModel::setActiveSessionSnapshot(std::optional<SessionSnapshot> snapshot) {
    if (!snapshot) {
        showActiveSnapshot(std::nullopt);
        return;
    }
    SessionSnapshot next = ShownSessionRules::capped(std::move(*snapshot));
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    // A snapshot taken on the workers before the session's latest change shown (the one a send or a
    // stop took, handed over after the change feed brought the turn's end) would step back.
    if (shown && next.stamp.isBefore(shown->stamp)) {
        return;
    }
    // Between turns a new context estimate replaces the snapshot so the inspector's meter follows it;
    // during a turn it moves with every commit, and the turn's next state change brings it.
    const bool sameView = shown && ShownSessionRules::showsTheSame(*shown, next);
    const bool meterMoved =
        sameView && !next.isRunning && shown->contextTokensEstimate != next.contextTokensEstimate;
    if (sameView && !meterMoved) {
        if (next.stamp.publisher != 0) {
            activeSession_.keepAsOf(next.stamp);
        }
        if (shown->activityLine != next.activityLine) {
            updateSessionChrome(next);
        }
    } else {
        showActiveSnapshot(next);
    }
    snapshotCache_.insert_or_assign(next.summary.info.id, std::move(next));
}

void AppModel::cacheSnapshot(SessionSnapshot snapshot) {
    SessionSnapshot kept = ShownSessionRules::capped(std::move(snapshot));
    const std::string id = kept.summary.info.id;
    snapshotCache_.insert_or_assign(id, std::move(kept));
}

// The observable setter: every assignment reaches the views and recomputes the chrome.
void AppModel::showActiveSnapshot(std::optional<SessionSnapshot> snapshot) {
    activeSession_.show(std::move(snapshot));
    updateSessionChrome(activeSession_.snapshot());
}

void AppModel::updateSessionChrome(const std::optional<SessionSnapshot>& snapshot) {
    if (!snapshot && sessionChrome_.sessionId.isEmpty()) {
        return;
    }
    assign(sessionChrome_, SessionChrome::of(snapshot), &AppModel::sessionChromeChanged);
}

void AppModel::setSelectedSessionId(const QString& value) {
    assign(selectedSessionId_, value, &AppModel::selectedSessionIdChanged);
}

void AppModel::setSessionDetailLoadingId(const QString& value) {
    assign(sessionDetailLoadingId_, value, &AppModel::sessionDetailLoadingIdChanged);
}

void AppModel::clearLoadingMarker(const QString& sessionId) {
    if (sessionDetailLoadingId_ == sessionId || sessionDetailLoadingId_ == QStringLiteral("new")) {
        setSessionDetailLoadingId({});
    }
}

void AppModel::applySnapshotToRow(const SessionSnapshot& snapshot) {
    upsertRow(SessionRowRules::rowFromSnapshot(snapshot));
}

} // namespace kestrune
