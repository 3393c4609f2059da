#include "TerminalToolsSheetModel.hpp"

#include "TerminalToolsWording.hpp"

namespace kestrune {

void TerminalToolsSheetModel::setRequestItem(const QVariant& request) {
    if (request.canConvert<EnableTerminalToolsRequestValue>()) {
        setRequest(request.value<EnableTerminalToolsRequestValue>());
    }
}

void TerminalToolsSheetModel::setRequest(const EnableTerminalToolsRequestValue& request) {
    if (keyTo(request.id()) && !request_.present()) {
        request_ = request;
        emit requestChanged();
    }
}

void TerminalToolsSheetModel::answer(bool enable) {
    answerOnce([enable](AppModel& app, const QString& id) { app.answerEnableTerminalTools(id, enable); });
}

QString TerminalToolsSheetModel::sandboxNote(bool allowsAllTools) const {
    return TerminalToolsWording::sandboxNote(allowsAllTools) + QLatin1Char('.');
}

QString TerminalToolsSheetModel::shownId(const AppModel& app) const {
    return app.pendingEnableTerminalTools().id();
}

QMetaObject::Connection TerminalToolsSheetModel::watch(AppModel& app) {
    return connect(&app, &AppModel::pendingEnableTerminalToolsChanged, this,
                   &TerminalToolsSheetModel::follow);
}

} // namespace kestrune
