// The live change feed of the bound session: one observer thread per binding reads the session's
// changes and hands them to the GUI thread through a mailbox that merges what waits, so a busy
// GUI thread catches up with the latest state instead of working through a backlog.
#include "App/AppModel.hpp"

#include "App/ChangeMailbox.hpp"
#include "App/SessionRowRules.hpp"
#include "App/ShownSessionRules.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Support/Task.hpp"

namespace kestrune {

struct AppModel::ChangeFeed {
    // GUI thread only: the model while this feed is the bound session's, and the observer's state.
    AppModel* model = nullptr;
    std::string sessionId;
    std::int64_t lastTurnEpoch = -1;
    bool wasRunning = false;

    std::shared_ptr<Executor> main;
    ChangeMailbox mailbox;

    // Called by the observer after a post that found the mailbox empty.
    static void scheduleDrain(const std::shared_ptr<ChangeFeed>& feed) {
        feed->main->post([feed] {
            if (feed->model) {
                feed->model->drainChangeFeed(feed);
            }
        });
    }
};

void AppModel::startChangeFeed(const std::shared_ptr<SessionActor>& session) {
    auto feed = std::make_shared<ChangeFeed>();
    feed->model = this;
    feed->sessionId = session->id();
    feed->main = services_.executors.main;
    feed_ = feed;
    observer_ = std::make_shared<Task>();
    // Patches older than the last full change are dropped; a full change reads the stored snapshot
    // (the session's own when none is stored yet).
    observer_->start([session, feed](std::stop_token stop) {
        Stream<SessionChange> changes = session->changes();
        ShownSessionRules::ChangeOrder order;
        try {
            while (std::optional<SessionChange> change = changes.next(stop)) {
                if (stop.stop_requested()) {
                    return;
                }
                const bool isFull = change->kind == SessionChange::Kind::full;
                if (!order.admits(isFull, change->generation)) {
                    continue;
                }
                if (!isFull) {
                    if (change->entry &&
                        feed->mailbox.postPatch({std::move(change->entry), std::move(change->activityLine),
                                                 change->generation})) {
                        ChangeFeed::scheduleDrain(feed);
                    }
                    continue;
                }
                std::shared_ptr<const SessionSnapshot> snapshot = session->cachedSnapshot();
                if (!snapshot) {
                    snapshot = session->snapshot();
                }
                if (stop.stop_requested()) {
                    return;
                }
                if (feed->mailbox.postFull(*snapshot)) {
                    ChangeFeed::scheduleDrain(feed);
                }
            }
        } catch (const std::exception& error) {
            logLine(std::string("session change feed ended: ") + error.what());
        }
    });
}

void AppModel::stopChangeFeed() {
    if (feed_) {
        feed_->model = nullptr;
        feed_.reset();
    }
    if (observer_) {
        observer_->cancel();
        // Joined on a worker: the observer may be inside a call to its session.
        services_.executors.workers->post([observer = std::move(observer_)] {});
        observer_.reset();
    }
}

void AppModel::stopLiveAux() {
    if (liveAux_) {
        liveAux_->request_stop();
        liveAux_.reset();
    }
}

void AppModel::drainChangeFeed(const std::shared_ptr<ChangeFeed>& feed) {
    ChangeMailbox::Contents waiting = feed->mailbox.take();
    if (waiting.full) {
        applyFullChange(*feed, std::move(*waiting.full));
    }
    for (const ChangeMailbox::Patch& patch : waiting.patches) {
        if (!isBoundAndSelected(feed->sessionId)) {
            return;
        }
        applyStreamPatch(patch.card, patch.activityLine, patch.generation);
    }
}

bool AppModel::isBoundAndSelected(const std::string& sessionId) const {
    return boundSession_ && boundSession_->id() == sessionId && selectedSessionId_.toStdString() == sessionId;
}

void AppModel::applyFullChange(ChangeFeed& feed, SessionSnapshot snapshot) {
    if (!isBoundAndSelected(feed.sessionId)) {
        return;
    }
    // A turn may start and end between two drains (the mailbox keeps only the latest full change):
    // its new epoch says it ran, and what it left behind is read as after any other turn.
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    const bool turnRanUnseen =
        !snapshot.isRunning && !feed.wasRunning && shown && shown->turnEpoch != snapshot.turnEpoch;
    setActiveSessionSnapshot(snapshot);
    applySnapshotToRow(snapshot);
    if (snapshot.turnEpoch != feed.lastTurnEpoch) {
        refreshBillingAfterTurn(feed.sessionId, snapshot.turnEpoch);
    }
    if (snapshot.isRunning && !feed.wasRunning) {
        ensureProcessPoll(feed.sessionId);
        feed.wasRunning = true;
    } else if (!snapshot.isRunning && feed.wasRunning) {
        stopLiveAux();
        refreshAfterTurnEnded(feed.sessionId);
        feed.wasRunning = false;
    } else if (turnRanUnseen) {
        refreshAfterTurnEnded(feed.sessionId);
    }
    feed.lastTurnEpoch = snapshot.turnEpoch;
}

// One streamed card into the shown copy, in place. A card the copy does not hold, or no copy at
// all, is answered with the session's stored snapshot; a change the copy already holds (it shows a
// snapshot made at or after it) is dropped.
void AppModel::applyStreamPatch(const Scrollback::Card& card, const std::string& activityLine,
                                std::uint64_t generation) {
    if (!boundSession_ || selectedSessionId_.toStdString() != boundSession_->id()) {
        return;
    }
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    const auto adoptStored = [this] {
        if (auto stored = boundSession_->cachedSnapshot()) {
            setActiveSessionSnapshot(*stored);
        }
    };
    if (!shown) {
        adoptStored();
        return;
    }
    const std::shared_ptr<const SessionSnapshot> stored = boundSession_->cachedSnapshot();
    const ChangeStamp stamp{stored ? stored->stamp.publisher : 0, generation};
    if (ShownSessionRules::holdsChange(*shown, stamp)) {
        return;
    }
    ShownSessionRules::PatchPlan plan =
        ShownSessionRules::planPatch(*shown, *card, activityLine, stored && stored->isRunning);
    switch (plan.action) {
    case ShownSessionRules::PatchPlan::Action::adoptStored:
        adoptStored();
        return;
    case ShownSessionRules::PatchPlan::Action::ignore:
        return;
    case ShownSessionRules::PatchPlan::Action::replace:
        break;
    }
    if (!activeSession_.patch(plan.row, card, std::move(plan.activityLine), plan.state, plan.isRunning,
                              stamp)) {
        // The shown row is not the card's: the stored snapshot is shown whole instead.
        if (stored) {
            showActiveSnapshot(ShownSessionRules::capped(*stored));
        }
        return;
    }
    updateSessionChrome(activeSession_.snapshot());
    if (plan.refreshesRow) {
        applySnapshotToRow(*activeSession_.snapshot());
    }
}

void AppModel::refreshAfterTurnEnded(const std::string& sessionId) {
    refreshProcessItems(sessionId);
    refreshRowFlow(sessionId);
}

void AppModel::refreshAfterBind(const std::string& sessionId, bool refreshRow) {
    refreshProcessItems(sessionId);
    if (refreshRow) {
        refreshRowFlow(sessionId);
    }
}

} // namespace kestrune
