// Stopping the bound session's turn, editing and sending its queue, and rewinding it to an
// earlier prompt.
#include "App/AppModel.hpp"

#include "Engine/Session/SessionActor.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

QString rewindStatus(RewindMode mode) {
    switch (mode) {
    case RewindMode::all:
        return QStringLiteral("Rewound chat + files");
    case RewindMode::conversationOnly:
        return QStringLiteral("Rewound conversation");
    case RewindMode::filesOnly:
        return QStringLiteral("Restored files");
    }
    return {};
}

} // namespace

// The call and the snapshot that shows it are one visit to the session.
AppFlow AppModel::runTurnControl(std::function<SubmitResult(SessionActor&)> call, bool refreshRow,
                                 bool sendNowStatus) {
    std::shared_ptr<SessionActor> session = boundSession_;
    if (!session) {
        co_return;
    }
    auto callJob = onStrand(session, [session, call = std::move(call)] {
        SubmitResult result = call(*session);
        return std::pair{std::move(result), session->snapshot()};
    });
    auto [result, snapshot] = co_await callJob;
    showIfBound(session, snapshot);
    if (refreshRow) {
        this->refreshRow(session->id());
    }
    if (sendNowStatus && result.kind == SubmitResult::Kind::startedModelTurn) {
        setStatusMessage(QStringLiteral("Send now"));
    }
}

void AppModel::cancelTurn() {
    runTurnControl(
        [](SessionActor& session) {
            session.cancelTurn();
            return SubmitResult::handledLocally();
        },
        true, false);
}

void AppModel::removeQueuedPrompt(const QString& queuedId) {
    runTurnControl(
        [id = queuedId.toStdString()](SessionActor& session) {
            session.removeQueuedPrompt(id);
            return SubmitResult::handledLocally();
        },
        false, false);
}

void AppModel::clearQueue() {
    runTurnControl(
        [](SessionActor& session) {
            session.clearQueue();
            return SubmitResult::handledLocally();
        },
        false, false);
}

// A named prompt is taken out of the queue and sent in one step of the session: a turn ending
// meanwhile cannot start it first and have the send cancel it for the next one.
void AppModel::sendNow(const QString& queuedId) {
    runTurnControl(
        [id = queuedId.toStdString()](SessionActor& session) {
            return id.empty() ? session.sendNow("", {}) : session.sendQueuedNow(id);
        },
        true, true);
}

void AppModel::deactivateSelectedSession() {
    if (!selectedSessionId_.isEmpty()) {
        deactivateSession(selectedSessionId_);
    }
}

void AppModel::loadRewindPoints(const QString& sessionId) {
    if (!boundSession_ || boundSession_->id() != sessionId.toStdString()) {
        rewindPoints_.apply({});
        emit rewindPointsLoaded(sessionId);
        return;
    }
    runLoadRewindPoints(boundSession_);
}

AppFlow AppModel::runLoadRewindPoints(std::shared_ptr<SessionActor> session) {
    auto pointsJob = onStrand(session, [session] { return session->listRewindPoints(); });
    std::vector<RewindPoint> points = co_await pointsJob;
    rewindPoints_.apply(boundSession_ == session ? points : std::vector<RewindPoint>{});
    emit rewindPointsLoaded(QString::fromStdString(session->id()));
}

void AppModel::rewindToPrompt(const QString& sessionId, int promptIndex, const QString& mode, bool resubmit) {
    if (!boundSession_) {
        emit rewindFinished(QStringLiteral("No active session"));
        return;
    }
    // The sheet was opened on another session: rewinding the one shown now would cut the wrong
    // conversation.
    if (boundSession_->id() != sessionId.toStdString()) {
        emit rewindFinished(QStringLiteral("The session changed — open Rewind again"));
        return;
    }
    // A mode the sheet does not offer rewinds nothing rather than guess at files.
    const std::optional<RewindMode> rewindMode = fromRawValue<RewindMode>(mode.toStdString());
    if (!rewindMode) {
        emit rewindFinished(QStringLiteral("Unknown rewind mode: ") + mode);
        return;
    }
    runRewind(boundSession_, promptIndex, *rewindMode, resubmit);
}

AppFlow AppModel::runRewind(std::shared_ptr<SessionActor> session, std::int64_t promptIndex, RewindMode mode,
                            bool resubmit) {
    struct Rewound {
        std::optional<RewindResult> result;
        QString error;
        std::shared_ptr<const SessionSnapshot> snapshot;
    };
    auto rewindJob = onStrand(session, [session, promptIndex, mode, resubmit]() -> Rewound {
        try {
            RewindResult result = session->rewindToPrompt(promptIndex, mode, resubmit);
            return {std::move(result), {}, session->snapshot()};
        } catch (const std::exception& error) {
            return {std::nullopt, QString::fromStdString(failureWords(error, "The rewind failed.")), nullptr};
        }
    });
    Rewound rewound = co_await rewindJob;
    if (!rewound.result) {
        emit rewindFinished(rewound.error);
        co_return;
    }
    showIfBound(session, rewound.snapshot);
    refreshRow(session->id());
    if (resubmit && mode != RewindMode::filesOnly && !rewound.result->promptText.empty()) {
        setRewindComposerRestore(QString::fromStdString(rewound.result->promptText));
    }
    setStatusMessage(rewindStatus(mode));
    emit rewindFinished({});
}

} // namespace kestrune
