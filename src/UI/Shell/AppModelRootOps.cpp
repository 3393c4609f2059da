/*
 * Adapts AppModel to the RootOps interface by forwarding calls and keeping no state of its own.
 * The sheets fall into two groups: six are opened and closed by a flag on the model, while
 * permission, ask-user and terminal-tools stand for a pending request, read by id or value and
 * declined by id. Each switch answers for one group and gives a neutral result for the other.
 */
#include "UI/Shell/AppModelRootOps.hpp"

#include "App/AppModel.hpp"

namespace kestrune {

QObject* AppModelRootOps::notifier() {
    // The model itself is the object whose signals a caller connects to.
    return &model_;
}

bool AppModelRootOps::isReady() const {
    return model_.isReady();
}

QString AppModelRootOps::bootstrapError() const {
    return model_.bootstrapError();
}

void AppModelRootOps::clearBootstrapError() {
    // An empty error stands for none.
    model_.setBootstrapError({});
}

QString AppModelRootOps::selectedSessionId() const {
    return model_.selectedSessionId();
}

bool AppModelRootOps::isDemoMode() const {
    return model_.isDemoMode();
}

QString AppModelRootOps::statusMessage() const {
    return model_.statusMessage();
}

bool AppModelRootOps::showContextInspector() const {
    return model_.showContextInspector();
}

void AppModelRootOps::setShowContextInspector(bool value) {
    model_.setShowContextInspector(value);
}

bool AppModelRootOps::sheetFlag(SheetKind sheet) const {
    switch (sheet) {
    case SheetKind::auth:
        return model_.showAuthSheet();
    case SheetKind::workspaceAccess:
        return model_.showWorkspaceAccessSheet();
    case SheetKind::credits:
        return model_.showCreditsSheet();
    case SheetKind::rewind:
        return model_.showRewindSheet();
    case SheetKind::extensions:
        return model_.showExtensionsSheet();
    case SheetKind::workflows:
        return model_.showWorkflowsSheet();
    // These three have no flag to read, so they report false here whether or not a request is
    // pending; pendingId and pendingValue tell of them.
    case SheetKind::permission:
    case SheetKind::askUser:
    case SheetKind::terminalTools:
        break;
    }
    return false;
}

void AppModelRootOps::setSheetFlag(SheetKind sheet, bool value) {
    switch (sheet) {
    case SheetKind::auth:
        model_.setShowAuthSheet(value);
        break;
    case SheetKind::workspaceAccess:
        model_.setShowWorkspaceAccessSheet(value);
        break;
    case SheetKind::credits:
        model_.setShowCreditsSheet(value);
        break;
    case SheetKind::rewind:
        model_.setShowRewindSheet(value);
        break;
    case SheetKind::extensions:
        model_.setShowExtensionsSheet(value);
        break;
    case SheetKind::workflows:
        model_.setShowWorkflowsSheet(value);
        break;
    // Setting a flag on a request sheet does nothing; such a request is turned down through
    // decline.
    case SheetKind::permission:
    case SheetKind::askUser:
    case SheetKind::terminalTools:
        break;
    }
}

QString AppModelRootOps::pendingId(SheetKind sheet) const {
    switch (sheet) {
    case SheetKind::permission:
        return model_.pendingPermission().id();
    case SheetKind::askUser:
        return model_.pendingAskUser().id();
    case SheetKind::terminalTools:
        return model_.pendingEnableTerminalTools().id();
    default:
        // A sheet opened by a flag has no request, so its id is empty.
        return {};
    }
}

QVariant AppModelRootOps::pendingValue(SheetKind sheet) const {
    switch (sheet) {
    case SheetKind::permission:
        // Wrapped in a QVariant because the three requests are of different types.
        return QVariant::fromValue(model_.pendingPermission());
    case SheetKind::askUser:
        return QVariant::fromValue(model_.pendingAskUser());
    case SheetKind::terminalTools:
        return QVariant::fromValue(model_.pendingEnableTerminalTools());
    default:
        return {};
    }
}

// Each request has its own form of no: Reject for a permission, an empty answer for a question,
// false for the terminal tools. The id is passed on so that the model is told which request is
// meant.
void AppModelRootOps::decline(SheetKind sheet, const QString& id) {
    switch (sheet) {
    case SheetKind::permission:
        model_.answerPermission(id, Enums::PermissionDecision::Reject);
        break;
    case SheetKind::askUser:
        model_.answerAskUser(id, {});
        break;
    case SheetKind::terminalTools:
        model_.answerEnableTerminalTools(id, false);
        break;
    // Sheets opened by a flag have nothing to answer.
    default:
        break;
    }
}

void AppModelRootOps::cycleAgentMode() {
    model_.cycleAgentMode();
}

void AppModelRootOps::exitDemoMode() {
    model_.exitDemoMode();
}

void AppModelRootOps::enterDemoMode() {
    model_.enterDemoMode();
}

void AppModelRootOps::openFormattingShowcase() {
    model_.openFormattingShowcase();
}

void AppModelRootOps::newSession() {
    // No path is given, so the choice of folder is left to the model.
    model_.newSession(std::nullopt);
}

} // namespace kestrune
