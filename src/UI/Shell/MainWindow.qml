import QtQml
import QtQuick
import QtQuick.Controls
import Kestrune.App

ApplicationWindow {
    id: mainWindow
    objectName: "main"
    width: 1280
    height: 840
    // The sidebar at its least beside a session column that still holds the toolbar and composer.
    minimumWidth: 720
    minimumHeight: 500
    visible: true
    title: "Kestrune"

    menuBar: MainMenuBar {
        mainWindow: mainWindow
        sheetShown: content.item !== null && (content.item as RootView).sheetShown
    }

    // The window's content, built by whoever loads the window once it has its colour scheme: the
    // scheme's palette is then set on a window of few items, not passed down the whole content.
    Loader {
        id: content
        objectName: "mainContent"
        anchors.fill: parent
        active: false
        focus: true
        sourceComponent: RootView {}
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
            settingsWindow.show()
            settingsWindow.raise()
            settingsWindow.requestActivate()
        }
    }

    UndoKeyFilter { window: mainWindow; onUndoRequested: AppModel.undoDeleteSessions() }

    Component.onCompleted: AppModel.startBootstrap()
}
