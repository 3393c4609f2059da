pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kestrune.App
import Kestrune.Shell

// The main window's menus. Each key is registered once in the whole window: the items whose key
// another part owns (Shift+Tab, Ctrl+Z) only show it. Menu keys act while the main window is
// active; Quit, Settings and the window item act from any window of the application. The actions
// and their keys live here from the start; a menu builds the items that show them when it first
// opens, so the window's first frame waits for no menu item.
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
        onAboutRequested: {
            if (bar.aboutDialog === null)
                bar.aboutDialog = Qt.createComponent("AboutDialog.qml").createObject(bar) as T.Popup
            bar.aboutDialog.open()
        }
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
            // Qt 6.4's bar opens a menu from the keyboard (the title's Alt key, F10, Left and Right)
            // with no item current and the keys on the menu itself, where Return chooses nothing.
            // Away from the pointer, the first item that can be chosen is made current: highlighted,
            // holding the keys, so Return chooses it. A menu opened under the pointer (a click on its
            // title, the pointer passing over the titles) is left to the item the pointer rests on.
            function onOpened() {
                if (!title.hovered && title.menu.currentIndex < 0)
                    title.menu.currentIndex = bar.firstChoosable(title.menu)
            }
            function onClosed() {
                keysBack.restart()
            }
        }
    }
    // The index of `menu`'s first item that can be chosen: shown, enabled, no separator; -1 if none.
    function firstChoosable(menu: Menu): int {
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i) as MenuItem
            if (item && item.visible && item.enabled)
                return i
        }
        return -1
    }

    // The last item outside the bar and its menus that had the keys. A title of Qt 6.4's bar keeps
    // them once a click took them for it (a second click on a title after Escape does): when no menu
    // is left open they go back there, unless what the menu did took them elsewhere.
    property Item keysOutside: null
    Connections {
        target: bar.mainWindow
        function onActiveFocusItemChanged() {
            const focused = bar.mainWindow.activeFocusItem
            // The window's root item holds the keys only between two owners (a popup opening).
            if (focused !== null && focused.parent !== null && !bar.holds(bar, focused) && !bar.inMenu(focused))
                bar.keysOutside = focused
        }
    }
    // On the next turn of the event loop, once the bar has done with the closing.
    Timer {
        id: keysBack
        interval: 0
        onTriggered: bar.giveKeysBack()
    }
    function giveKeysBack() {
        for (let i = 0; i < bar.menus.length; ++i) {
            if (bar.menus[i].visible)
                return
        }
        const before = bar.keysOutside
        const now = bar.mainWindow.activeFocusItem
        const leftBehind = now === null || bar.holds(now, before) || bar.holds(bar, now) || bar.inMenu(now)
        if (before !== null && leftBehind && before.visible && before.enabled)
            before.forceActiveFocus(Qt.PopupFocusReason)
    }
    // Whether `item` lies in one of the bar's menus (a menu's content sits in its popup's own item).
    function inMenu(item: Item): bool {
        for (let i = 0; i < bar.menus.length; ++i) {
            if (bar.holds(bar.menus[i].contentItem.parent, item))
                return true
        }
        return false
    }
    // Whether `item` is `outer` or lies inside it.
    function holds(outer: Item, item: Item): bool {
        for (let at = item; at !== null; at = at.parent) {
            if (at === outer)
                return true
        }
        return false
    }

    // Ctrl+Backspace deletes a word while a text field has focus, and the session only otherwise.
    readonly property bool editingText: model.isEditableText(mainWindow.activeFocusItem)
    // Ctrl+Shift+D enters demo mode only while no session shows: the shown session's microphone takes
    // it otherwise, and the Session menu's dictation item shows it then.
    readonly property string demoKeys: model.sessionSelected ? "" : "Ctrl+Shift+D"

    // File
    Action {
        id: newSessionAction
        objectName: "newSessionAction"
        text: "New Session"
        shortcut: "Ctrl+N"
        enabled: bar.model.newSessionEnabled
        onTriggered: bar.model.trigger(MainMenuModel.NewSession)
    }
    Action {
        id: forkSessionAction
        objectName: "forkSessionAction"
        text: "Fork Session"
        shortcut: "Ctrl+Shift+F"
        onTriggered: bar.model.trigger(MainMenuModel.ForkSession)
    }
    Action {
        id: extensionsAction
        objectName: "extensionsAction"
        enabled: !bar.model.sheetShown
        text: "Extensions…"
        shortcut: "Ctrl+Shift+E"
        onTriggered: bar.model.trigger(MainMenuModel.Extensions)
    }
    Action {
        id: workflowsAction
        objectName: "workflowsAction"
        enabled: !bar.model.sheetShown
        text: "Workflows…"
        shortcut: "Ctrl+Shift+W"
        onTriggered: bar.model.trigger(MainMenuModel.Workflows)
    }
    Action {
        id: openWorkspaceAction
        objectName: "openWorkspaceAction"
        enabled: !bar.model.sheetShown
        text: "Open Workspace…"
        shortcut: "Ctrl+O"
        onTriggered: bar.model.trigger(MainMenuModel.OpenWorkspace)
    }
    Action {
        id: settingsAction
        objectName: "settingsAction"
        text: "Settings…"
        onTriggered: bar.model.trigger(MainMenuModel.Settings)
    }
    Action {
        id: fileExitDemoAction
        objectName: "fileExitDemoAction"
        text: "Exit Demo Mode"
        enabled: bar.model.isDemoMode
        onTriggered: bar.model.trigger(MainMenuModel.ExitDemoMode)
    }
    Action {
        id: dictationAction
        objectName: "dictationAction"
        text: "Start or Stop Dictation"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.toggleDictation()
    }
    Action {
        id: fileTryDemoAction
        objectName: "fileTryDemoAction"
        text: "Try Demo Mode"
        enabled: !bar.model.isDemoMode
        onTriggered: bar.model.trigger(MainMenuModel.TryDemoMode)
    }
    Action {
        id: quitAction
        objectName: "quitAction"
        text: "Quit"
        onTriggered: bar.model.trigger(MainMenuModel.Quit)
    }

    // Session
    Action {
        id: stopTurnAction
        objectName: "stopTurnAction"
        text: "Stop Turn"
        shortcut: "Ctrl+."
        onTriggered: bar.model.trigger(MainMenuModel.StopTurn)
    }
    Action {
        id: stopSessionAction
        objectName: "stopSessionAction"
        text: "Stop Session"
        onTriggered: bar.model.trigger(MainMenuModel.StopSession)
    }
    Action {
        id: cycleModeAction
        objectName: "cycleModeAction"
        text: "Cycle Mode"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.CycleMode)
    }
    Action {
        id: normalModeAction
        objectName: "normalModeAction"
        text: "Normal Mode"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.NormalMode)
    }
    Action {
        id: planModeAction
        objectName: "planModeAction"
        text: "Plan Mode"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.PlanMode)
    }
    Action {
        id: autoModeAction
        objectName: "autoModeAction"
        text: "Auto Mode"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.AutoMode)
    }
    Action {
        id: alwaysApproveModeAction
        objectName: "alwaysApproveModeAction"
        text: "Always-Approve Mode"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.AlwaysApproveMode)
    }
    Action {
        id: sendNowAction
        objectName: "sendNowAction"
        text: "Send Now (interrupt)"
        onTriggered: bar.model.trigger(MainMenuModel.SendNow)
    }
    Action {
        id: clearQueueAction
        objectName: "clearQueueAction"
        text: "Clear Queue"
        onTriggered: bar.model.trigger(MainMenuModel.ClearQueue)
    }
    Action {
        id: undoDeleteAction
        objectName: "undoDeleteAction"
        text: "Undo Delete Session"
        enabled: bar.model.undoDeleteEnabled
        onTriggered: bar.model.trigger(MainMenuModel.UndoDeleteSession)
    }
    Action {
        id: deleteSessionAction
        objectName: "deleteSessionAction"
        text: "Delete Session"
        shortcut: bar.editingText ? "" : "Ctrl+Backspace"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.DeleteSession)
    }

    // View
    ActionGroup {
        id: appearanceGroup
    }
    Action {
        id: appearanceSystemAction
        objectName: "appearanceSystemAction"
        text: "System"
        checkable: true
        checked: AppModel.appearance === Enums.Appearance.System
        ActionGroup.group: appearanceGroup
        onTriggered: AppModel.appearance = Enums.Appearance.System
    }
    Action {
        id: appearanceLightAction
        objectName: "appearanceLightAction"
        text: "Light"
        checkable: true
        checked: AppModel.appearance === Enums.Appearance.Light
        ActionGroup.group: appearanceGroup
        onTriggered: AppModel.appearance = Enums.Appearance.Light
    }
    Action {
        id: appearanceDarkAction
        objectName: "appearanceDarkAction"
        text: "Dark"
        checkable: true
        checked: AppModel.appearance === Enums.Appearance.Dark
        ActionGroup.group: appearanceGroup
        onTriggered: AppModel.appearance = Enums.Appearance.Dark
    }
    Action {
        id: actualSizeAction
        objectName: "actualSizeAction"
        text: "Actual Size"
        shortcut: "Ctrl+0"
        onTriggered: bar.model.trigger(MainMenuModel.ActualSize)
    }
    Action {
        id: biggerTextAction
        objectName: "biggerTextAction"
        text: "Bigger Text"
        shortcut: "Ctrl+="
        enabled: bar.model.biggerTextEnabled
        onTriggered: bar.model.trigger(MainMenuModel.BiggerText)
    }
    Action {
        id: smallerTextAction
        objectName: "smallerTextAction"
        text: "Smaller Text"
        shortcut: "Ctrl+-"
        enabled: bar.model.smallerTextEnabled
        onTriggered: bar.model.trigger(MainMenuModel.SmallerText)
    }
    Action {
        id: toggleInspectorAction
        objectName: "toggleInspectorAction"
        text: "Toggle Context Inspector"
        shortcut: "Ctrl+Alt+0"
        enabled: bar.model.sessionSelected
        onTriggered: bar.model.trigger(MainMenuModel.ToggleContextInspector)
    }

    // Window
    Action {
        id: mainWindowAction
        objectName: "mainWindowAction"
        text: "Kestrune"
        onTriggered: bar.model.trigger(MainMenuModel.ShowMainWindow)
    }

    // Help
    Action {
        id: demoGuideAction
        objectName: "demoGuideAction"
        text: "Demo Guide"
        enabled: bar.model.isDemoMode
        onTriggered: bar.model.trigger(MainMenuModel.DemoGuide)
    }
    Action {
        id: helpExitDemoAction
        objectName: "helpExitDemoAction"
        text: "Exit Demo Mode"
        enabled: bar.model.isDemoMode
        onTriggered: bar.model.trigger(MainMenuModel.ExitDemoMode)
    }
    Action {
        id: helpTryDemoAction
        objectName: "helpTryDemoAction"
        text: "Try Demo Mode"
        enabled: !bar.model.isDemoMode
        onTriggered: bar.model.trigger(MainMenuModel.TryDemoMode)
    }
    Action {
        id: aboutAction
        objectName: "aboutAction"
        text: "About Kestrune"
        onTriggered: bar.model.trigger(MainMenuModel.About)
    }

    LazyMenu {
        objectName: "fileMenu"
        title: "&File"
        // Qt 6.4 sizes a menu to its background, not to its items: room for the keys.
        implicitWidth: 300
        entries: LazyMenuEntries {
            MainMenuEntry { action: newSessionAction }
            MainMenuEntry { action: forkSessionAction }
            MainMenuEntry { action: extensionsAction }
            MainMenuEntry { action: workflowsAction }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: openWorkspaceAction }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: settingsAction; keys: "Ctrl+," }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: fileExitDemoAction; present: bar.model.isDemoMode }
            MainMenuEntry { action: fileTryDemoAction; present: !bar.model.isDemoMode; keys: bar.demoKeys }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: quitAction; keys: "Ctrl+Q" }
        }
    }

    LazyMenu {
        objectName: "sessionMenu"
        title: "&Session"
        implicitWidth: 300
        entries: LazyMenuEntries {
            MainMenuEntry { action: stopTurnAction }
            MainMenuEntry { action: stopSessionAction }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: cycleModeAction; keys: "Shift+Tab" }
            MainMenuEntry { action: normalModeAction }
            MainMenuEntry { action: planModeAction }
            MainMenuEntry { action: autoModeAction }
            MainMenuEntry { action: alwaysApproveModeAction }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: sendNowAction; keys: "Ctrl+Return" }
            MainMenuEntry { action: clearQueueAction }
            MainMenuEntry { action: dictationAction; present: bar.model.sessionSelected; keys: "Ctrl+Shift+D" }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: undoDeleteAction; keys: "Ctrl+Z" }
            MainMenuEntry { action: deleteSessionAction; keys: "Ctrl+Backspace" }
        }
    }

    LazyMenu {
        objectName: "viewMenu"
        title: "&View"
        implicitWidth: 300
        entries: LazyMenuEntries {
            LazyMenu {
                objectName: "appearanceMenu"
                title: "Appearance"
                entries: LazyMenuEntries {
                    MainMenuEntry { action: appearanceSystemAction }
                    MainMenuEntry { action: appearanceLightAction }
                    MainMenuEntry { action: appearanceDarkAction }
                }
            }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: actualSizeAction }
            MainMenuEntry { action: biggerTextAction }
            MainMenuEntry { action: smallerTextAction }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: toggleInspectorAction }
        }
    }

    LazyMenu {
        objectName: "windowMenu"
        title: "&Window"
        entries: LazyMenuEntries {
            MainMenuEntry { action: mainWindowAction; keys: "Ctrl+1" }
        }
    }

    LazyMenu {
        objectName: "helpMenu"
        title: "&Help"
        entries: LazyMenuEntries {
            MainMenuEntry { action: demoGuideAction; present: bar.model.isDemoMode }
            MainMenuEntry { action: helpExitDemoAction; present: bar.model.isDemoMode }
            MainMenuEntry { action: helpTryDemoAction; present: !bar.model.isDemoMode; keys: bar.demoKeys }
            MainMenuEntry { separator: true }
            MainMenuEntry { action: aboutAction }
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

    // F10 opens the first menu with the keyboard in it, as Alt+F does by the title's mnemonic; the
    // arrows then go through the menus.
    Shortcut {
        objectName: "menuBarKey"
        sequence: "F10"
        onActivated: (bar.itemAt(0) as MenuBarItem).triggered()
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

    // Made by its file on the first request: named here, its dialog types would load with the window.
    property T.Popup aboutDialog: null
}
