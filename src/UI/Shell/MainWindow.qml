import QtQml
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
        sheetShown: rootView.sheetShown
    }

    RootView {
        id: rootView
        anchors.fill: parent
    }

    SettingsWindow {
        id: settingsWindow
    }

    Connections {
        target: AppModel
        function onSettingsWindowRequested() {
            settingsWindow.show()
            settingsWindow.raise()
            settingsWindow.requestActivate()
        }
    }

    UndoKeyFilter { window: mainWindow; onUndoRequested: AppModel.undoDeleteSessions() }

    Component.onCompleted: AppModel.bootstrap()
}
