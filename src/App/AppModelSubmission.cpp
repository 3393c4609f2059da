// Sending a prompt to a session named by id, and carrying out what the session answers.
#include "App/AppModel.hpp"

#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

namespace {

// Sends a prompt through one coroutine, runSend, whichever public call it came from. The session
// is taken from boundSession_ or warmSessions_, or opened off the main thread, and the prompt is
// submitted on its strand. Back from there, the new snapshot is shown if that session is still
// bound, the row is refreshed, and carryOut performs what the SubmitResult asks of the app. The
// calls return before any of this has to be finished, so later failures to open show up as a
// status message.
SubmitMode toSubmitMode(Enums::SubmitMode mode) {
    switch (mode) {
    case Enums::SubmitMode::Interject:
        return SubmitMode::interject;
    case Enums::SubmitMode::SendNow:
        return SubmitMode::sendNow;
    case Enums::SubmitMode::Auto:
        break;
    }
    // Auto leaves the switch and ends here, as does a number that matches no enumerator.
    return SubmitMode::auto_;
}

} // namespace

std::shared_ptr<SessionActor> AppModel::knownSession(const std::string& sessionId) const {
    // The bound session is compared first because it need not be in the warm map; null tells
    // lookUpSession that the session has to be opened.
    if (boundSession_ && boundSession_->id() == sessionId) {
        return boundSession_;
    }
    if (auto warm = warmSessions_.find(sessionId); warm != warmSessions_.end()) {
        return warm->second;
    }
    return nullptr;
}

ReadyOrOffMain<AppModel::LookedUpSession> AppModel::lookUpSession(const std::string& sessionId) {
    // A known actor is wrapped as a ready result, so no off-main job is made for it.
    if (std::shared_ptr<SessionActor> known = knownSession(sessionId)) {
        return ReadyOrOffMain<LookedUpSession>(LookedUpSession{std::move(known), {}});
    }
    return ReadyOrOffMain<LookedUpSession>(
        offMain([&sessions = services_.sessions, sessionId]() -> LookedUpSession {
            // The failure is caught inside the job and carried back as text with a null session,
            // so runSend sees a plain result instead of an exception from its co_await.
            try {
                return {sessions.openSession(sessionId, true), {}};
            } catch (const std::exception& error) {
                return {nullptr, QString::fromUtf8(error.what())};
            }
        }));
}

std::shared_ptr<SessionActor> AppModel::adoptSession(LookedUpSession lookedUp) {
    if (!lookedUp.session) {
        setStatusMessage(lookedUp.error);
        return nullptr;
    }
    // An actor opened meanwhile for the same session (a selection) is the one kept.
    const auto [kept, inserted] = warmSessions_.try_emplace(lookedUp.session->id(), lookedUp.session);
    // try_emplace leaves an existing entry untouched, so the returned actor may differ from the
    // one passed in. Callers must go on with the returned pointer.
    return kept->second;
}

void AppModel::showIfBound(const std::shared_ptr<SessionActor>& session,
                           const std::shared_ptr<const SessionSnapshot>& snapshot) {
    // The bound session can change while a coroutine waits. Comparing the actors keeps a late
    // snapshot of one session from replacing the view of another; a null snapshot is ignored.
    if (snapshot && boundSession_ == session) {
        setActiveSessionSnapshot(*snapshot);
    }
}

bool AppModel::send(const QString& sessionId, const QString& text, const QVariantList& attachments,
                    Enums::SubmitMode mode) {
    // No status text is passed here, in any mode, unlike the Interject and SendNow paths of
    // sendComposed.
    return sendWith(sessionId, text, ComposerAttachmentValue::attachmentsOf(attachments), toSubmitMode(mode),
                    {});
}

bool AppModel::interject(const QString& sessionId, const QString& text, const QVariantList& attachments) {
    std::vector<ComposerAttachment> records = ComposerAttachmentValue::attachmentsOf(attachments);
    return sendComposed(sessionId, text, records, Enums::SubmitMode::Interject);
}

bool AppModel::sendNowText(const QString& sessionId, const QString& text, const QVariantList& attachments) {
    std::vector<ComposerAttachment> records = ComposerAttachmentValue::attachmentsOf(attachments);
    return sendComposed(sessionId, text, records, Enums::SubmitMode::SendNow);
}

bool AppModel::sendComposed(const QString& sessionId, const QString& text,
                            std::vector<ComposerAttachment>& attachments, Enums::SubmitMode mode) {
    // This check comes before the attachments are moved, so a refused call leaves the caller's
    // vector intact. Past it, the vector has been moved from.
    if (sessionId.isEmpty()) {
        return false;
    }
    switch (mode) {
    case Enums::SubmitMode::Interject:
        return sendWith(sessionId, text, std::move(attachments), SubmitMode::interject,
                        QStringLiteral("Interjection sent"));
    case Enums::SubmitMode::SendNow:
        return sendWith(sessionId, text, std::move(attachments), SubmitMode::sendNow,
                        QStringLiteral("Send now"));
    case Enums::SubmitMode::Auto:
        break;
    }
    return sendWith(sessionId, text, std::move(attachments), toSubmitMode(mode), {});
}

bool AppModel::sendWith(const QString& sessionId, const QString& text,
                        std::vector<ComposerAttachment> attachments, SubmitMode mode, QString statusAfter) {
    if (sessionId.isEmpty()) {
        return false;
    }
    runSend(sessionId.toStdString(), text.toStdString(), std::move(attachments), mode,
            std::move(statusAfter));
    // True means only that the id was not empty and the send was handed over, not that the session
    // accepted the prompt.
    return true;
}

// The submission and the snapshot that shows it are one visit to the session: the "You" card is
// on screen with the first resume, before the change feed has carried it.
AppFlow AppModel::runSend(std::string sessionId, std::string text,
                          std::vector<ComposerAttachment> attachments, SubmitMode mode, QString statusAfter) {
    auto lookup = lookUpSession(sessionId);
    std::shared_ptr<SessionActor> session = adoptSession(co_await lookup);
    // adoptSession has already put the error in the status line, so there is nothing left to
    // report.
    if (!session) {
        co_return;
    }
    struct Submitted {
        SubmitResult result;
        std::shared_ptr<const SessionSnapshot> snapshot;
    };
    auto submitJob = onStrand(
        session,
        [session, text = std::move(text), attachments = std::move(attachments), mode]() -> Submitted {
            SubmitResult result = session->submit(text, attachments, mode);
            return {std::move(result), session->snapshot()};
        });
    Submitted submitted = co_await submitJob;
    showIfBound(session, submitted.snapshot);
    // The row is refreshed even when the session is no longer the bound one, since it can still be
    // listed.
    refreshRow(session->id());
    // Set before carryOut, so a status that belongs to the result wins: a SendNow prompt answered
    // with openSettings shows "Send now" and then "Settings".
    if (!statusAfter.isEmpty()) {
        setStatusMessage(statusAfter);
    }
    carryOut(session, submitted.result);
}

void AppModel::carryOut(const std::shared_ptr<SessionActor>& session, const SubmitResult& result) {
    using Kind = SubmitResult::Kind;
    const QString sessionId = QString::fromStdString(session->id());
    switch (result.kind) {
    case Kind::copyToPasteboard:
        copyToClipboard(QString::fromStdString(result.text));
        setStatusMessage(QStringLiteral("Copied to clipboard"));
        return;
    case Kind::openRewind:
        // -1 stands for no preselected prompt: a result with index 4 passes 4, one without an
        // index passes -1.
        openRewindSheet(result.preselectPromptIndex ? static_cast<int>(*result.preselectPromptIndex) : -1);
        return;
    case Kind::requestFork:
        runFork(session->id(), result.directive);
        return;
    case Kind::requestBtw:
        runBtw(session->id(), result.text);
        return;
    case Kind::requestImagine:
        runMedia(session->id(), result.text, result.video);
        return;
    // Both kinds need no action from the app; runSend has already shown the snapshot and refreshed
    // the row.
    case Kind::handledLocally:
    case Kind::startedModelTurn:
        return;
    case Kind::requestHome:
        // Only while the session sent to is still the one shown: a row clicked meanwhile stays.
        if (selectedSessionId_ == sessionId) {
            clearSessionDetail();
            setSelectedSessionId({});
            setStatusMessage(QStringLiteral("Home"));
        }
        return;
    case Kind::openSettings:
        emit settingsWindowRequested();
        setStatusMessage(QStringLiteral("Settings"));
        return;
    case Kind::showLogin:
        setShowAuthSheet(true);
        setStatusMessage(QStringLiteral("Sign in"));
        return;
    case Kind::performLogout:
        signOut(true);
        return;
    case Kind::showUsage:
        addUsageCard(session);
        return;
    case Kind::requestDeleteSession:
        // The session sent to, never the one selected by the time the session answered.
        deleteSessions({sessionId});
        return;
    case Kind::openExtensions:
        setShowExtensionsSheet(true);
        setStatusMessage(QStringLiteral("Extensions"));
        return;
    case Kind::openWorkflows:
        setShowWorkflowsSheet(true);
        setStatusMessage(QStringLiteral("Workflows"));
        return;
    }
}

// Cleared first, so nothing of what the clipboard held before (an image, rich text) stays beside
// the text.
void AppModel::copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void AppModel::openRewindSheet(int promptIndex) {
    // Any negative index is stored as -1, so -3 becomes -1 while 0 remains a real prompt. The
    // index is set before the sheet is shown, so the sheet does not open on the previous one.
    assign(rewindPreselectIndex_, promptIndex < 0 ? -1 : promptIndex, &AppModel::rewindPreselectIndexChanged);
    setShowRewindSheet(true);
}

} // namespace kestrune
