// Workspace folder access: the granted folders in user defaults (read and written on the GUI thread,
// like every small default), the folder picker and the workspace sheet's flag.
#include "App/AppModel.hpp"

#include "App/FolderPicker.hpp"
#include "App/QtText.hpp"
#include "Support/Defaults.hpp"
#include "Support/Log.hpp"
#include "Tools/WorkspaceGrants.hpp"

#include <QPointer>

namespace kestrune {

namespace {
// Obtains a workspace folder for a caller and keeps the model's list of granted paths in line with
// the user defaults. ensureWorkspaceAccess passes a given path straight to done; otherwise
// pickWorkspaceFolder asks the user, stores the grant and answers with the path or nullopt. After
// a grant the list is read again from the defaults rather than edited in place.
constexpr auto skipWorkspaceAccessPromptKey = "kestrune.skipWorkspaceAccessPrompt";
}

void AppModel::setFolderPicker(std::shared_ptr<FolderPicker> picker) {
    folderPicker_ = std::move(picker);
}

void AppModel::refreshWorkspaceGrants() {
    QStringList paths;
    for (const std::string& path : WorkspaceGrants::grantedPaths(userDefaults())) {
        paths.append(qtText(path));
    }
    setGrantedWorkspacePaths(paths);
}

void AppModel::showWorkspaceAccessPrompt() {
    refreshWorkspaceGrants();
    setShowWorkspaceAccessSheet(true);
}

void AppModel::dismissWorkspaceAccessPrompt(bool dontAskAgain) {
    setShowWorkspaceAccessSheet(false);
    // Only a true answer is written; false leaves an earlier stored choice as it was.
    if (dontAskAgain) {
        userDefaults().set(skipWorkspaceAccessPromptKey, true);
    }
}

void AppModel::noteWorkspaceAccessGranted(const QString& path) {
    refreshWorkspaceGrants();
    setStatusMessage(QStringLiteral("Access allowed · ") + path);
}

void AppModel::pickWorkspaceFolder(const QString& message, FolderAnswer done) {
    // Without a picker the caller gets nullopt at once, the same answer as for no folder.
    if (!folderPicker_) {
        done(std::nullopt);
        return;
    }
    folderPicker_->pickFolder(
        message, [model = QPointer<AppModel>(this), done = std::move(done)](std::optional<std::string> path) {
            // The picker may answer after the model is gone. done is then not called, because the
            // callback from ensureWorkspaceAccess uses the model.
            if (!model) {
                return;
            }
            if (path) {
                try {
                    WorkspaceGrants::addGrant(model->userDefaults(), *path);
                } catch (const std::exception& error) {
                    logError(std::string("Cannot store the workspace grant: ") + error.what(), "app");
                    // A folder whose grant could not be stored is reported as not chosen, so no
                    // caller goes on as if access were recorded.
                    path.reset();
                }
            }
            done(std::move(path));
        });
}

void AppModel::ensureWorkspaceAccess(std::optional<std::string> path, FolderAnswer done) {
    refreshWorkspaceGrants();
    if (path) {
        done(std::move(path));
        return;
    }
    pickWorkspaceFolder(QString::fromUtf8(chooseWorkspaceMessage),
                        [this, done = std::move(done)](std::optional<std::string> chosen) {
                            if (chosen) {
                                noteWorkspaceAccessGranted(qtText(*chosen));
                            }
                            done(std::move(chosen));
                        });
}

} // namespace kestrune
