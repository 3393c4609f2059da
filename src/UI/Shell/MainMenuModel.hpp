#pragma once

#include "App/AppModel.hpp"
#include "App/Enums.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestrune {

// The menu bar's logic: which items are enabled or present, and what each command does to the app
// model. The menu bar lays the items out and gives them their keys; every item calls `trigger`.
class MainMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool isDemoMode READ isDemoMode NOTIFY statesChanged)
    Q_PROPERTY(bool sessionSelected READ sessionSelected NOTIFY statesChanged)
    Q_PROPERTY(bool newSessionEnabled READ newSessionEnabled NOTIFY statesChanged)
    Q_PROPERTY(bool undoDeleteEnabled READ undoDeleteEnabled NOTIFY statesChanged)
    Q_PROPERTY(bool biggerTextEnabled READ biggerTextEnabled NOTIFY statesChanged)
    Q_PROPERTY(bool smallerTextEnabled READ smallerTextEnabled NOTIFY statesChanged)
    // A sheet shows in the main window (the window's root says so): the commands that open a sheet
    // wait, so a key pressed under a sheet never leaves another one to show when it closes.
    Q_PROPERTY(bool sheetShown READ sheetShown WRITE setSheetShown NOTIFY statesChanged)

  public:
    enum Command {
        About,
        NewSession,
        ForkSession,
        Extensions,
        Workflows,
        OpenWorkspace,
        Settings,
        Quit,
        TryDemoMode,
        ExitDemoMode,
        DemoGuide,
        StopTurn,
        StopSession,
        CycleMode,
        NormalMode,
        PlanMode,
        AutoMode,
        AlwaysApproveMode,
        SendNow,
        ClearQueue,
        UndoDeleteSession,
        DeleteSession,
        ActualSize,
        BiggerText,
        SmallerText,
        ToggleContextInspector,
        ShowMainWindow,
    };
    Q_ENUM(Command)

    // What the enabled states depend on.
    struct Inputs {
        bool sessionSelected = false;
        bool isDemoMode = false;
        bool canUndoDelete = false;
        Enums::DetailTextSize textSize = Enums::DetailTextSize::Medium;
        bool sheetShown = false;
    };
    // Whether `command` may run now; a disabled item ignores its key too.
    static bool isEnabled(Command command, const Inputs& inputs);

    explicit MainMenuModel(QObject* parent = nullptr);

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    bool isDemoMode() const { return inputs().isDemoMode; }
    bool sessionSelected() const { return inputs().sessionSelected; }
    bool newSessionEnabled() const { return isEnabled(NewSession, inputs()); }
    bool undoDeleteEnabled() const { return isEnabled(UndoDeleteSession, inputs()); }
    bool biggerTextEnabled() const { return isEnabled(BiggerText, inputs()); }
    bool smallerTextEnabled() const { return isEnabled(SmallerText, inputs()); }
    bool sheetShown() const { return sheetShown_; }
    void setSheetShown(bool shown);

    // Runs `command` when it is enabled; answers whether it ran.
    Q_INVOKABLE bool trigger(kestrune::MainMenuModel::Command command);
    // Ctrl+Shift+D (TryDemoMode) and Ctrl+Return (SendNow): the shown session screen's microphone
    // and send-now button take their key while they show; otherwise the command runs.
    Q_INVOKABLE bool routeKey(kestrune::MainMenuModel::Command command);
    // Starts or stops the shown session's dictation, as its microphone does; false when no session
    // screen shows one.
    Q_INVOKABLE bool toggleDictation();
    // Whether `item` edits text: a key that also edits text is left to it while it has focus.
    Q_INVOKABLE static bool isEditableText(QObject* item);

    // What a command does; the app model's operation unless a test puts its own.
    using Performer = std::function<void(Command)>;
    void setPerformer(Performer performer) { perform_ = std::move(performer); }

  signals:
    void appChanged();
    void statesChanged();
    // The window itself: brought forward, or the About panel shown.
    void mainWindowRequested();
    void aboutRequested();

  private:
    Inputs inputs() const;
    void performOnApp(Command command);

    QPointer<AppModel> app_;
    Performer perform_;
    bool sheetShown_ = false;
};

} // namespace kestrune
