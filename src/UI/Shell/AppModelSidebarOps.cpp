/*
 * Passes the sidebar's reads and commands on to the app model and converts std::string ids and
 * paths to QString where the model's calls take them. No state is kept here: each read asks the
 * model again, and the grouping choice goes through the model's defaults. Work too slow for the
 * GUI thread goes through `offGuiThread`, which runs it on the workers executor and then posts the
 * follow-up to the main one.
 */
#include "UI/Shell/AppModelSidebarOps.hpp"

#include "App/AppModel.hpp"
#include "Support/Defaults.hpp"

namespace kestrune {

namespace {
constexpr auto groupByWorkspaceKey = "kestrune.sidebar.groupByWorkspace";
}

QObject* AppModelSidebarOps::notifier() {
    return &model_;
}

SessionListModel* AppModelSidebarOps::sessionRows() {
    return model_.rows();
}

QString AppModelSidebarOps::selectedSessionId() const {
    return model_.selectedSessionId();
}

bool AppModelSidebarOps::isDemoMode() const {
    return model_.isDemoMode();
}

std::optional<std::string> AppModelSidebarOps::activeWorkspacePath() const {
    // Without an active snapshot the answer is nullopt rather than an empty string, so callers can
    // tell "no session" from a path.
    const auto& snapshot = model_.activeSessionSnapshot();
    return snapshot ? std::optional(snapshot->summary.info.cwd) : std::nullopt;
}

bool AppModelSidebarOps::storedGroupByWorkspace() const {
    return model_.userDefaults().boolValue(groupByWorkspaceKey, false);
}

void AppModelSidebarOps::storeGroupByWorkspace(bool value) {
    model_.userDefaults().set(groupByWorkspaceKey, value);
}

std::size_t AppModelSidebarOps::storedSessionCount() const {
    return model_.storedSessionCount();
}

void AppModelSidebarOps::readStoredSessions(std::function<void(std::vector<DashboardRow>)> done) {
    // The predicate accepts every row, so no stored session is filtered out here.
    model_.findStoredSessions([](const DashboardRow&) { return true; }, std::move(done));
}

void AppModelSidebarOps::offGuiThread(std::function<void()> work, std::function<void()> done) {
    // `main` is captured here and not looked up later, so the job on the worker touches neither
    // this adapter nor the model. `done` is posted only after `work` returns, so it can use what
    // `work` wrote. The lambda is mutable so that `done` can be moved out of it.
    model_.executors().workers->post(
        [work = std::move(work), done = std::move(done), main = model_.executors().main]() mutable {
            work();
            main->post(std::move(done));
        });
}

void AppModelSidebarOps::selectSession(const std::string& sessionId) {
    model_.selectSession(QString::fromStdString(sessionId));
}

void AppModelSidebarOps::setArchived(const std::vector<std::string>& sessionIds, bool archived) {
    model_.setArchived(sessionIds, archived);
}

void AppModelSidebarOps::deactivateSession(const std::string& sessionId) {
    model_.deactivateSession(QString::fromStdString(sessionId));
}

void AppModelSidebarOps::deactivateSessions(const std::vector<std::string>& sessionIds) {
    model_.deactivateSessions(sessionIds);
}

void AppModelSidebarOps::deleteSessions(const std::vector<std::string>& sessionIds) {
    // Order and duplicates are kept, and an empty list is still passed on to the model.
    QStringList ids;
    for (const std::string& id : sessionIds) {
        ids.append(QString::fromStdString(id));
    }
    model_.deleteSessions(ids);
}

void AppModelSidebarOps::renameSession(const std::string& sessionId, const std::string& title) {
    model_.renameSession(QString::fromStdString(sessionId), QString::fromStdString(title));
}

void AppModelSidebarOps::forkSession(const std::string& sessionId) {
    model_.forkSession(QString::fromStdString(sessionId));
}

void AppModelSidebarOps::newSession(const std::optional<std::string>& workspacePath) {
    // A nullopt path goes through unchanged; choosing a folder is then up to the model.
    model_.newSession(workspacePath);
}

void AppModelSidebarOps::showWorkspaceAccessPrompt() {
    model_.showWorkspaceAccessPrompt();
}

void AppModelSidebarOps::pickWorkspaceFolder(const QString& message,
                                             std::function<void(std::optional<std::string>)> done) {
    model_.pickWorkspaceFolder(message, std::move(done));
}

void AppModelSidebarOps::noteWorkspaceAccessGranted(const std::string& path) {
    model_.noteWorkspaceAccessGranted(QString::fromStdString(path));
}

void AppModelSidebarOps::openSettingsWindow() {
    model_.openSettingsWindow();
}

} // namespace kestrune
