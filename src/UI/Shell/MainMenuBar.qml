import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Shell

// The main window's menus. Each key is registered once in the whole window: the items whose key
// another part owns (Shift+Tab, Ctrl+Z) only show it. Menu keys act while the main window is
// active; Quit, Settings and the window item act from any window of the application.
MenuBar {
    id: bar

    required property ApplicationWindow mainWindow
    // A sheet shows in the main window: the items that open one wait.
    property bool sheetShown: false
    readonly property MainMenuModel model: MainMenuModel {
        app: AppModel
        sheetShown: bar.sheetShown
        onMainWindowRequested: {
            if (bar.mainWindow.visibility === Window.Minimized || !bar.mainWindow.visible)
                bar.mainWindow.showNormal()
            bar.mainWindow.raise()
            bar.mainWindow.requestActivate()
        }
        onAboutRequested: aboutDialog.open()
    }
    // Qt 6.4's bar, after Escape closed a menu, opens another title's menu on the press and shuts it
    // again on the click that follows. A click on a title whose menu was not open before that press
    // leaves it open.
    delegate: MenuBarItem {
        id: title
        property bool wasOpen: false
        property double shownAt: 0
        onPressed: title.wasOpen = title.menu !== null && title.menu.visible && Date.now() - title.shownAt > 100
        onClicked: reopen.restart()
        // After the click's own handling has shut the menu, on the next turn of the event loop.
        Timer {
            id: reopen
            interval: 0
            onTriggered: {
                if (!title.wasOpen && title.menu !== null && !title.menu.visible)
                    title.menu.open()
            }
        }
        Connections {
            target: title.menu
            function onAboutToShow() {
                title.shownAt = Date.now()
            }
        }
    }

    // Ctrl+Backspace deletes a word while a text field has focus, and the session only otherwise.
    readonly property bool editingText: model.isEditableText(mainWindow.activeFocusItem)

    Menu {
        title: "File"
        // Qt 6.4 sizes a menu to its background, not to its items: room for the keys.
        width: 300

        MainMenuItem {
            action: Action {
                objectName: "newSessionAction"
                text: "New Session"
                shortcut: "Ctrl+N"
                enabled: bar.model.newSessionEnabled
                onTriggered: bar.model.trigger(MainMenuModel.NewSession)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "forkSessionAction"
                text: "Fork Session"
                shortcut: "Ctrl+Shift+F"
                onTriggered: bar.model.trigger(MainMenuModel.ForkSession)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "extensionsAction"
                enabled: !bar.model.sheetShown
                text: "Extensions…"
                shortcut: "Ctrl+Shift+E"
                onTriggered: bar.model.trigger(MainMenuModel.Extensions)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "workflowsAction"
                enabled: !bar.model.sheetShown
                text: "Workflows…"
                shortcut: "Ctrl+Shift+W"
                onTriggered: bar.model.trigger(MainMenuModel.Workflows)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            action: Action {
                objectName: "openWorkspaceAction"
                enabled: !bar.model.sheetShown
                text: "Open Workspace…"
                shortcut: "Ctrl+O"
                onTriggered: bar.model.trigger(MainMenuModel.OpenWorkspace)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            keys: "Ctrl+,"
            action: Action {
                id: settingsAction
                objectName: "settingsAction"
                text: "Settings…"
                onTriggered: bar.model.trigger(MainMenuModel.Settings)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            present: bar.model.isDemoMode
            action: Action {
                objectName: "fileExitDemoAction"
                text: "Exit Demo Mode"
                enabled: bar.model.isDemoMode
                onTriggered: bar.model.trigger(MainMenuModel.ExitDemoMode)
            }
        }
        MainMenuItem {
            present: !bar.model.isDemoMode
            keys: "Ctrl+Shift+D"
            action: Action {
                objectName: "fileTryDemoAction"
                text: "Try Demo Mode"
                enabled: !bar.model.isDemoMode
                onTriggered: bar.model.trigger(MainMenuModel.TryDemoMode)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            keys: "Ctrl+Q"
            action: Action {
                id: quitAction
                objectName: "quitAction"
                text: "Quit"
                onTriggered: bar.model.trigger(MainMenuModel.Quit)
            }
        }
    }

    Menu {
        title: "Session"
        width: 300

        MainMenuItem {
            action: Action {
                objectName: "stopTurnAction"
                text: "Stop Turn"
                shortcut: "Ctrl+."
                onTriggered: bar.model.trigger(MainMenuModel.StopTurn)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "stopSessionAction"
                text: "Stop Session"
                onTriggered: bar.model.trigger(MainMenuModel.StopSession)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            keys: "Shift+Tab"
            action: Action {
                objectName: "cycleModeAction"
                text: "Cycle Mode"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.CycleMode)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "normalModeAction"
                text: "Normal Mode"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.NormalMode)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "planModeAction"
                text: "Plan Mode"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.PlanMode)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "autoModeAction"
                text: "Auto Mode"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.AutoMode)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "alwaysApproveModeAction"
                text: "Always-Approve Mode"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.AlwaysApproveMode)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            keys: "Ctrl+Return"
            action: Action {
                objectName: "sendNowAction"
                text: "Send Now (interrupt)"
                onTriggered: bar.model.trigger(MainMenuModel.SendNow)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "clearQueueAction"
                text: "Clear Queue"
                onTriggered: bar.model.trigger(MainMenuModel.ClearQueue)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            keys: "Ctrl+Z"
            action: Action {
                objectName: "undoDeleteAction"
                text: "Undo Delete Session"
                enabled: bar.model.undoDeleteEnabled
                onTriggered: bar.model.trigger(MainMenuModel.UndoDeleteSession)
            }
        }
        MainMenuItem {
            keys: "Ctrl+Backspace"
            action: Action {
                objectName: "deleteSessionAction"
                text: "Delete Session"
                shortcut: bar.editingText ? "" : "Ctrl+Backspace"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.DeleteSession)
            }
        }
    }

    Menu {
        title: "View"
        width: 300

        Menu {
            title: "Appearance"

            ActionGroup {
                id: appearanceGroup
            }
            MainMenuItem {
                action: Action {
                    objectName: "appearanceSystemAction"
                    text: "System"
                    checkable: true
                    checked: AppModel.appearance === Enums.Appearance.System
                    ActionGroup.group: appearanceGroup
                    onTriggered: AppModel.appearance = Enums.Appearance.System
                }
            }
            MainMenuItem {
                action: Action {
                    objectName: "appearanceLightAction"
                    text: "Light"
                    checkable: true
                    checked: AppModel.appearance === Enums.Appearance.Light
                    ActionGroup.group: appearanceGroup
                    onTriggered: AppModel.appearance = Enums.Appearance.Light
                }
            }
            MainMenuItem {
                action: Action {
                    objectName: "appearanceDarkAction"
                    text: "Dark"
                    checkable: true
                    checked: AppModel.appearance === Enums.Appearance.Dark
                    ActionGroup.group: appearanceGroup
                    onTriggered: AppModel.appearance = Enums.Appearance.Dark
                }
            }
        }
        MenuSeparator {}
        MainMenuItem {
            action: Action {
                objectName: "actualSizeAction"
                text: "Actual Size"
                shortcut: "Ctrl+0"
                onTriggered: bar.model.trigger(MainMenuModel.ActualSize)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "biggerTextAction"
                text: "Bigger Text"
                shortcut: "Ctrl+="
                enabled: bar.model.biggerTextEnabled
                onTriggered: bar.model.trigger(MainMenuModel.BiggerText)
            }
        }
        MainMenuItem {
            action: Action {
                objectName: "smallerTextAction"
                text: "Smaller Text"
                shortcut: "Ctrl+-"
                enabled: bar.model.smallerTextEnabled
                onTriggered: bar.model.trigger(MainMenuModel.SmallerText)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            action: Action {
                objectName: "toggleInspectorAction"
                text: "Toggle Context Inspector"
                shortcut: "Ctrl+Alt+0"
                enabled: bar.model.sessionSelected
                onTriggered: bar.model.trigger(MainMenuModel.ToggleContextInspector)
            }
        }
    }

    Menu {
        title: "Window"

        MainMenuItem {
            keys: "Ctrl+1"
            action: Action {
                id: mainWindowAction
                objectName: "mainWindowAction"
                text: "Kestrune"
                onTriggered: bar.model.trigger(MainMenuModel.ShowMainWindow)
            }
        }
    }

    Menu {
        title: "Help"

        MainMenuItem {
            present: bar.model.isDemoMode
            action: Action {
                objectName: "demoGuideAction"
                text: "Demo Guide"
                enabled: bar.model.isDemoMode
                onTriggered: bar.model.trigger(MainMenuModel.DemoGuide)
            }
        }
        MainMenuItem {
            present: bar.model.isDemoMode
            action: Action {
                objectName: "helpExitDemoAction"
                text: "Exit Demo Mode"
                enabled: bar.model.isDemoMode
                onTriggered: bar.model.trigger(MainMenuModel.ExitDemoMode)
            }
        }
        MainMenuItem {
            present: !bar.model.isDemoMode
            keys: "Ctrl+Shift+D"
            action: Action {
                objectName: "helpTryDemoAction"
                text: "Try Demo Mode"
                enabled: !bar.model.isDemoMode
                onTriggered: bar.model.trigger(MainMenuModel.TryDemoMode)
            }
        }
        MenuSeparator {}
        MainMenuItem {
            action: Action {
                objectName: "aboutAction"
                text: "About Kestrune"
                onTriggered: bar.model.trigger(MainMenuModel.About)
            }
        }
    }

    // Keys the shown session screen's controls take while they show (its microphone, its send-now
    // button); otherwise their menu command runs.
    Shortcut {
        objectName: "tryDemoOrMicrophoneKey"
        sequence: "Ctrl+Shift+D"
        onActivated: bar.model.routeKey(MainMenuModel.TryDemoMode)
    }
    Shortcut {
        objectName: "sendNowKey"
        sequence: "Ctrl+Return"
        onActivated: bar.model.routeKey(MainMenuModel.SendNow)
    }

    // The keys that act from any window of the application.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: quitAction.trigger()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: settingsAction.trigger()
    }
    Shortcut {
        sequence: "Ctrl+1"
        context: Qt.ApplicationShortcut
        onActivated: mainWindowAction.trigger()
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "About Kestrune"
        standardButtons: Dialog.Ok

        Column {
            spacing: 6
            Label {
                text: "Kestrune"
                font.bold: true
                font.pixelSize: 18
            }
            Label {
                text: "Direct"
                opacity: 0.7
            }
        }
    }
}
