/*
 * Holds one request to enable terminal tools, gives its command in display form, and passes the
 * yes or no to the app model under an id. `watch` ties the app model's pending-request signal to
 * `follow`, and `shownId` reads the id pending there.
 */
#include "TerminalToolsSheetModel.hpp"

#include "TerminalToolsWording.hpp"

#include "App/QtText.hpp"
#include "Support/ShownText.hpp"

namespace kestrune {

// A variant that doesn't convert is ignored, so the request already held stays.
void TerminalToolsSheetModel::setRequestItem(const QVariant& request) {
    if (request.canConvert<EnableTerminalToolsRequestValue>()) {
        setRequest(request.value<EnableTerminalToolsRequestValue>());
    }
}

void TerminalToolsSheetModel::setRequest(const EnableTerminalToolsRequestValue& request) {
    // `keyTo` runs even while a request is held; a present one is then neither replaced nor
    // signalled again.
    if (keyTo(request.id()) && !request_.present()) {
        request_ = request;
        emit requestChanged();
    }
}

QString TerminalToolsSheetModel::commandPreview() const {
    return qtText(shownForDecision(request_.commandPreview().toStdString()).text);
}

int TerminalToolsSheetModel::commandLineCount() const {
    // Counted by the same call that makes the preview, so both describe the same text.
    return static_cast<int>(shownForDecision(request_.commandPreview().toStdString()).lineCount);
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
