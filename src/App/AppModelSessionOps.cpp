// The operations the session screen calls on the shown session and the app's state.
#include "App/AppModel.hpp"
#include "App/QtText.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SubmitResult.hpp"

namespace kestrune {

namespace {

// A rename on the workers; the error's text, or empty when it went through.
AppFlow renameFlow(AppModel& model, AppExecutors executors, SessionManager& sessions, std::string sessionId,
                   std::string title, std::function<void(std::string, QString)> done) {
    auto job = offMain(executors, &model, [&sessions, sessionId, title]() -> QString {
        try {
            sessions.renameSession(sessionId, title);
            return {};
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    });
    QString error = co_await job;
    done(std::move(sessionId), std::move(error));
}

} // namespace

std::shared_ptr<Clock> AppModel::clock() const {
    return services_.core.clock();
}

void AppModel::renameSession(const QString& sessionId, const QString& title) {
    renameFlow(*this, services_.executors, services_.sessions, sessionId.toStdString(), title.toStdString(),
               [this](std::string id, QString error) {
                   setStatusMessage(error.isEmpty() ? QStringLiteral("Renamed") : error);
                   refreshRow(id);
               });
}

void AppModel::clearRewindComposerRestore() {
    setRewindComposerRestore(QString());
}

} // namespace kestrune
