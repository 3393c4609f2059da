#include "PermissionSheetModel.hpp"

#include "App/ShownQtText.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

namespace {

// A JSON value as a person reads it: a string as its text, anything else as compact JSON.
QString readable(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return value.toVariant().toString();
}

} // namespace

// The gate names a call by its tool, so its summary is usually the name itself: that reads as a
// question about the tool, not as the name twice.
bool PermissionSheetModel::showsToolName() const {
    const QString given = request_.summary().trimmed();
    return isShellCommand() || (!given.isEmpty() && given != request_.toolName());
}

QString PermissionSheetModel::summary() const {
    const QString given = request_.summary().trimmed();
    if (!given.isEmpty() && given != request_.toolName()) {
        return shownLine(given);
    }
    if (isShellCommand()) {
        return QStringLiteral("Allow this command to run?");
    }
    return QStringLiteral("Allow %1 to run?").arg(toolName());
}

QString PermissionSheetModel::toolName() const {
    return shownLine(request_.toolName());
}

QString PermissionSheetModel::writtenPlace() const {
    return shownLine(request_.writtenPlace());
}

QString PermissionSheetModel::detail() const {
    return qtText(shownForDecision(givenDetail().toStdString()).text);
}

int PermissionSheetModel::detailLineCount() const {
    return static_cast<int>(shownForDecision(givenDetail().toStdString()).lineCount);
}

QString PermissionSheetModel::givenDetail() const {
    const QString arguments = request_.detail();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return arguments;
    }
    QJsonObject object = document.object();
    QStringList lines;
    // A command comes first, as it would be typed; what else the call says follows it.
    const QString commandKey = QStringLiteral("command");
    if (isShellCommand() && object.value(commandKey).isString()) {
        lines.append(object.take(commandKey).toString());
        if (!object.isEmpty()) {
            lines.append(QString());
        }
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        lines.append(it.key() + QStringLiteral(": ") + readable(it.value()));
    }
    return lines.join(QLatin1Char('\n'));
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
