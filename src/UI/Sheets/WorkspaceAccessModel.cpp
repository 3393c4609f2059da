/*
 * Connects the sheet to a WorkspaceAccessOps, taken from the app object itself or wrapped around
 * an AppModel, and relays its changes of the granted folders. Choosing a folder starts an
 * asynchronous pick whose callback grants access, opens a session and dismisses the prompt, in
 * that order, before the sheet reports that it is finished.
 */
#include "UI/Sheets/WorkspaceAccessModel.hpp"

#include "App/AppModel.hpp"
#include "App/ShownQtText.hpp"
#include "UI/Sheets/AppModelAccessOps.hpp"

namespace kestrune {

WorkspaceAccessModel::WorkspaceAccessModel(QObject* parent) : QObject(parent) {}

WorkspaceAccessModel::~WorkspaceAccessModel() = default;

void WorkspaceAccessModel::setApp(QObject* app) {
    if (app_ == app) {
        return;
    }
    app_ = app;
    // Asked first, so an object that implements the interface is used directly; anything that is
    // neither kind leaves the sheet without operations, and its calls then reach no app.
    if (auto* ops = dynamic_cast<WorkspaceAccessOps*>(app)) {
        // Not owned: the stand-in outlives the sheet.
        setOps(std::shared_ptr<WorkspaceAccessOps>(ops, [](WorkspaceAccessOps*) {}));
    } else if (auto* model = qobject_cast<AppModel*>(app)) {
        setOps(std::make_shared<AppModelWorkspaceAccessOps>(*model));
    } else {
        setOps(nullptr);
    }
    emit appChanged();
}

void WorkspaceAccessModel::setOps(std::shared_ptr<WorkspaceAccessOps> ops) {
    if (ops_) {
        // Without this a replaced app would go on signalling changes of the granted folders
        // through this sheet.
        ops_->notifier()->disconnect(this);
    }
    ops_ = std::move(ops);
    if (ops_) {
        // The notifier is known only as a QObject, so the signal is connected by name, at run
        // time.
        connect(ops_->notifier(), SIGNAL(grantedWorkspacePathsChanged()), this,
                SIGNAL(grantedPathsChanged()));
    }
    emit grantedPathsChanged();
}

QStringList WorkspaceAccessModel::grantedPaths() const {
    QStringList shown;
    for (const QString& path : ops_ ? ops_->grantedWorkspacePaths() : QStringList()) {
        shown.append(shownLine(path));
    }
    return shown;
}

void WorkspaceAccessModel::setPicking(bool value) {
    if (picking_ != value) {
        picking_ = value;
        emit pickingChanged();
    }
}

void WorkspaceAccessModel::chooseFolder() {
    if (!ops_ || picking_) {
        return;
    }
    setPicking(true);
    ops_->pickWorkspaceFolder(QString::fromUtf8(AppModel::chooseWorkspaceMessage),
                              [sheet = QPointer(this), ops = ops_,
                               app = QPointer(ops_->notifier())](std::optional<std::string> path) {
                                  // Cleared before the path is looked at, so a cancelled pick also
                                  // lets the user choose again.
                                  if (sheet) {
                                      sheet->setPicking(false);
                                  }
                                  // Holding ops does not keep the app alive, so the app is watched
                                  // separately and nothing is called once it has gone.
                                  if (!path || !app) {
                                      return;
                                  }
                                  ops->noteWorkspaceAccessGranted(QString::fromStdString(*path));
                                  ops->newSession(*path);
                                  ops->dismissWorkspaceAccessPrompt(false);
                                  // Checked again because the calls above may have led to the
                                  // sheet being closed.
                                  if (sheet) {
                                      emit sheet->finished();
                                  }
                              });
}

void WorkspaceAccessModel::notNow() {
    if (ops_) {
        ops_->dismissWorkspaceAccessPrompt(true);
    }
    emit finished();
}

} // namespace kestrune
