// Forking a session: its conversation and todo list copied into a new session, which is opened for
// work and shown.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Storage/SessionFork.hpp"

namespace kestrune {

namespace {

constexpr std::string_view forkTitleSuffix = " (fork)";

} // namespace

void AppModel::forkSession(const QString& sessionId, const QString& directive) {
    if (sessionId.isEmpty()) {
        setStatusMessage(QStringLiteral("Open a session to fork"));
        return;
    }
    runFork(sessionId.toStdString(),
            directive.isEmpty() ? std::nullopt : std::optional<std::string>(directive.toStdString()));
}

// The conversation is loaded before it is read: a session shown from its cached cards loads its
// history behind them, and until then holds no messages to copy. The directive goes to the fork's
// own actor, opened here, so it never depends on the selection having bound the fork yet.
AppFlow AppModel::runFork(std::string sessionId, std::optional<std::string> directive) {
    auto lookup = lookUpSession(sessionId);
    std::shared_ptr<SessionActor> source = adoptSession(co_await lookup);
    if (!source) {
        co_return;
    }
    auto captureJob = onStrand(source, [source] {
        source->ensureHistory();
        return source->currentSummary();
    });
    SessionActor::CurrentSummary captured = co_await captureJob;
    setStatusMessage(QStringLiteral("Forking…"));

    std::vector<TodoItem> todos = std::move(captured.todos);
    auto forkJob = offMain([paths = services_.core.paths(), sessionId, captured = std::move(captured)] {
        return SessionFork::fork(paths, sessionId, captured.summary.info.cwd, captured.summary,
                                 captured.messages, captured.foldedPrompts, captured.model,
                                 std::string(forkTitleSuffix));
    });
    SessionFork::Result forked;
    try {
        forked = co_await forkJob;
    } catch (const std::exception& error) {
        setStatusMessage(QString::fromUtf8(error.what()));
        co_return;
    }

    auto rowsJob = offMain([&sessions = services_.sessions] {
        sessions.refreshRows();
        return sessions.currentRows();
    });
    applyRows(co_await rowsJob);

    auto openJob = offMain([&sessions = services_.sessions, id = forked.newSessionId,
                            todos = std::move(todos)]() -> LookedUpSession {
        try {
            return {sessions.openFork(id, todos), {}};
        } catch (const std::exception& error) {
            return {nullptr, QString::fromUtf8(error.what())};
        }
    });
    std::shared_ptr<SessionActor> fork = adoptSession(co_await openJob);
    if (!fork) {
        co_return;
    }
    // Said before the directive goes, so what its send reports (a failure) is not written over.
    setStatusMessage(QStringLiteral("Forked · ") + QString::fromStdString(forked.title));
    if (directive && !directive->empty()) {
        // Issued before the selection, so it reaches the fork's strand ahead of the bind.
        runSend(forked.newSessionId, *directive, {}, SubmitMode::auto_, {});
    }
    selectSession(QString::fromStdString(forked.newSessionId));
}

} // namespace kestrune
