#include "PermissionSheetModel.hpp"

#include "Tools/Shell/RunTerminalTool.hpp"

namespace kestrune {

void PermissionSheetModel::setRequestItem(const QVariant& request) {
    if (request.canConvert<PermissionRequestValue>()) {
        setRequest(request.value<PermissionRequestValue>());
    }
}

void PermissionSheetModel::setRequest(const PermissionRequestValue& request) {
    if (keyTo(request.id()) && !request_.present()) {
        request_ = request;
        emit requestChanged();
    }
}

bool PermissionSheetModel::isShellCommand() const {
    return request_.request() && request_.request()->toolName == RunTerminalTool::name;
}

QString PermissionSheetModel::alwaysAllowLabel() const {
    return isShellCommand() ? QStringLiteral("Always allow this command (this project)")
                            : QStringLiteral("Always allow this tool (this project)");
}

QString PermissionSheetModel::alwaysAllowHelp() const {
    if (isShellCommand()) {
        return QStringLiteral("Remember this exact shell command for this workspace — survives app restart.");
    }
    return QStringLiteral("Remember ") + toolName() +
           QStringLiteral(
               " for this workspace — survives app restart and applies to this session + project.");
}

void PermissionSheetModel::answer(Enums::PermissionDecision decision) {
    // An "always" the request does not offer would be honoured as once only: it is answered so.
    if (!offersLastingAnswers() && decision != Enums::PermissionDecision::Reject)
        decision = Enums::PermissionDecision::AllowOnce;
    answerOnce([decision](AppModel& app, const QString& id) { app.answerPermission(id, decision); });
}

QString PermissionSheetModel::shownId(const AppModel& app) const {
    return app.pendingPermission().id();
}

QMetaObject::Connection PermissionSheetModel::watch(AppModel& app) {
    return connect(&app, &AppModel::pendingPermissionChanged, this, &PermissionSheetModel::follow);
}

} // namespace kestrune
