import QtQml
import QtQuick
import QtQuick.Controls
import Kestrune.App

ApplicationWindow {
    id: mainWindow
    objectName: "main"
    // The first run's size: the program opens the window where it last was, within the screen
    // (`MainWindowFrame`).
    width: 1280
    height: 840
    // The sidebar at its least beside a session column that still holds the toolbar and composer;
    // less on a screen that has less room (a large scale factor), so the window still fits on it.
    readonly property size leastSize: WindowFit.leastSize(720, 500, mainWindow.screen, mainWindow)
    minimumWidth: leastSize.width
    minimumHeight: leastSize.height
    visible: true
    title: "Kestrune"

    // Whether the content shows a sheet, which the menu bar's sheet items wait for.
    property bool contentSheetShown: false

    menuBar: MainMenuBar {
        mainWindow: mainWindow
        sheetShown: mainWindow.contentSheetShown
    }

    // The window's content, built by whoever loads the window once it has its colour scheme: the
    // scheme's palette is then set on a window of few items, not passed down the whole content.
    // Loaded by URL, so the window is made while the content's types still load.
    Loader {
        id: content
        objectName: "mainContent"
        anchors.fill: parent
        active: false
        focus: true
        source: "RootView.qml"
    }
    Binding {
        target: mainWindow
        property: "contentSheetShown"
        value: mainWindow.showsSheet(content.item)
    }
    // Read by name: naming the content's type here would load it with the window.
    function showsSheet(item): bool {
        return item !== null && item.sheetShown === true
    }

    // Built, its types loaded too, on its first request, not with the main window, whose first frame
    // would wait for it; kept once built, so a later request only shows it.
    Loader {
        id: settingsLoader
        active: false
        source: "SettingsWindow.qml"
    }

    Connections {
        target: AppModel
        function onSettingsWindowRequested() {
            settingsLoader.active = true
            const settingsWindow = settingsLoader.item as ApplicationWindow
            if (!settingsWindow.visible)
                WindowFit.placeOver(settingsWindow, mainWindow)
            settingsWindow.show()
            settingsWindow.raise()
            settingsWindow.requestActivate()
        }
    }

    UndoKeyFilter { window: mainWindow; onUndoRequested: AppModel.undoDeleteSessions() }

    Component.onCompleted: AppModel.startBootstrap()
}
