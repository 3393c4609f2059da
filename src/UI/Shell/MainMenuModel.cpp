/*
 * Decides which menu commands may run and carries them out on the app model. `trigger` reads the
 * current inputs, asks `isEnabled` and only then calls the performer, which is `performOnApp` by
 * default; `routeKey` first offers two of the keys to the shown session screen. Changes in the
 * app's selection, demo mode, undo state and text size, and in the sheet flag, all end in the one
 * `statesChanged` signal, after which bound properties are read again.
 */
#include "UI/Shell/MainMenuModel.hpp"

#include "App/AppModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QCoreApplication>

namespace kestrune {

MainMenuModel::MainMenuModel(QObject* parent)
    : QObject(parent), perform_([this](Command command) { performOnApp(command); }) {}

bool MainMenuModel::isEnabled(Command command, const Inputs& inputs) {
    switch (command) {
    case Extensions:
    case Workflows:
    case OpenWorkspace:
        return !inputs.sheetShown;
    case NewSession:
    case TryDemoMode:
        return !inputs.isDemoMode;
    case ExitDemoMode:
        // It opens the sign-in sheet.
        return inputs.isDemoMode && !inputs.sheetShown;
    case DemoGuide:
        return inputs.isDemoMode;
    case CycleMode:
    case NormalMode:
    case PlanMode:
    case AutoMode:
    case AlwaysApproveMode:
    case DeleteSession:
    case ToggleContextInspector:
        return inputs.sessionSelected;
    case UndoDeleteSession:
        return inputs.canUndoDelete;
    case BiggerText:
        return inputs.textSize != Enums::DetailTextSize::XLarge;
    case SmallerText:
        return inputs.textSize != Enums::DetailTextSize::Small;
    // Commands without a case, such as Settings, StopTurn and SendNow, are always enabled, and so
    // is a newly added one until it gets a case above.
    default:
        return true;
    }
}

void MainMenuModel::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    // Drops the old app's connections, or its changes would go on emitting `statesChanged` for an
    // app no longer shown.
    if (app_) {
        app_->disconnect(this);
    }
    app_ = app;
    if (app_) {
        // The four signals have the same signature, so one list can hold their pointers; each is
        // connected straight to our own signal.
        for (auto changed : {&AppModel::selectedSessionIdChanged, &AppModel::isDemoModeChanged,
                             &AppModel::canUndoDeleteChanged, &AppModel::detailTextSizeChanged}) {
            connect(app_, changed, this, &MainMenuModel::statesChanged);
        }
    }
    // Both are emitted for a null app too, since the states then fall back to the defaults in
    // `inputs`.
    emit appChanged();
    emit statesChanged();
}

void MainMenuModel::setSheetShown(bool shown) {
    if (shown != sheetShown_) {
        sheetShown_ = shown;
        emit statesChanged();
    }
}

MainMenuModel::Inputs MainMenuModel::inputs() const {
    if (!app_) {
        // With no app the other fields keep their defaults: nothing selected, no demo, nothing to
        // undo, Medium text. NewSession counts as enabled on these values, which is why `trigger`
        // checks for the app separately.
        return {.sheetShown = sheetShown_};
    }
    // Positional, so the order must match the fields of `Inputs`; three of them are bools that
    // could be swapped without a compile error.
    return {!app_->selectedSessionId().isEmpty(), app_->isDemoMode(), app_->canUndoDelete(),
            app_->detailTextSize(), sheetShown_};
}

bool MainMenuModel::trigger(Command command) {
    if (!app_ || !isEnabled(command, inputs())) {
        return false;
    }
    perform_(command);
    return true;
}

bool MainMenuModel::isEditableText(QObject* item) {
    // The types are matched by class name, which needs no private Qt Quick headers and also covers
    // derived types. A read-only field does not count as editable, so its keys stay with the menu.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
           !item->property("readOnly").toBool();
}

void MainMenuModel::performOnApp(Command command) {
    // `app_` is not checked here: `trigger`, which calls the performer, has already refused a null
    // app.
    AppModel& app = *app_;
    // A copy, so the id stays the same while the calls below change the selection.
    const QString selected = app.selectedSessionId();
    switch (command) {
    case About:
        emit aboutRequested();
        return;
    case NewSession:
        app.newSession(std::nullopt);
        return;
    case ForkSession:
        app.forkSession(selected);
        return;
    case Extensions:
        app.setShowExtensionsSheet(true);
        return;
    case Workflows:
        app.setShowWorkflowsSheet(true);
        return;
    case OpenWorkspace:
        app.showWorkspaceAccessPrompt();
        return;
    case Settings:
        app.openSettingsWindow();
        return;
    case Quit:
        QCoreApplication::quit();
        return;
    case TryDemoMode:
        app.enterDemoMode();
        return;
    case ExitDemoMode:
        app.exitDemoMode();
        // The account is read after demo mode has ended; someone already signed in gets no sheet.
        if (!app.account().isSignedIn) {
            app.setShowAuthSheet(true);
        }
        return;
    case DemoGuide:
        app.openFormattingShowcase();
        return;
    case StopTurn:
        app.cancelTurn();
        return;
    case StopSession:
        // `isEnabled` does not tie StopSession to a selection, so the empty id has to be caught
        // here.
        if (!selected.isEmpty()) {
            app.deactivateSession(selected);
        }
        return;
    case CycleMode:
        app.cycleAgentMode();
        return;
    case NormalMode:
        app.setAgentMode(QStringLiteral("normal"));
        return;
    case PlanMode:
        app.setAgentMode(QStringLiteral("plan"));
        return;
    case AutoMode:
        app.setAgentMode(QStringLiteral("auto"));
        return;
    case AlwaysApproveMode:
        app.setAgentMode(QStringLiteral("alwaysApprove"));
        return;
    case SendNow:
        app.sendNow();
        return;
    case ClearQueue:
        app.clearQueue();
        return;
    case UndoDeleteSession:
        app.undoDeleteSessions();
        return;
    case DeleteSession:
        if (!selected.isEmpty()) {
            app.deleteSessions({selected});
        }
        return;
    case ActualSize:
        app.resetTextSize();
        return;
    case BiggerText:
        app.increaseTextSize();
        return;
    case SmallerText:
        app.decreaseTextSize();
        return;
    case ToggleContextInspector:
        // Only announces the request through the app model's signal; the inspector flag is not
        // changed here.
        emit app.contextInspectorToggleRequested();
        return;
    case ShowMainWindow:
        emit mainWindowRequested();
        return;
    }
}

bool MainMenuModel::routeKey(Command command) {
    // Dictation comes before the enabled check, so with a composer shown the key toggles the
    // microphone even in demo mode, where TryDemoMode itself is disabled.
    if (command == TryDemoMode && toggleDictation()) {
        return true;
    }
    // When `sendNowKey` answers false the key is not used up, and `trigger` runs SendNow on the
    // app instead.
    if (SessionScreenModel* screen = SessionScreenModel::shownOn(app_);
        screen && screen->composer() && command == SendNow && screen->composer()->sendNowKey()) {
        return true;
    }
    return trigger(command);
}

bool MainMenuModel::toggleDictation() {
    SessionScreenModel* screen = SessionScreenModel::shownOn(app_);
    if (!screen || !screen->composer()) {
        return false;
    }
    screen->composer()->toggleVoice();
    return true;
}

} // namespace kestrune
