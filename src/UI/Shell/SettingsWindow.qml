import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Sheets

// The settings window. Each time it is shown its view loads the stored values; as it closes, a field
// still being edited is saved. Ctrl+W closes it, and so does Escape when nothing focused in it takes
// the key (an open list or menu closes first).
ApplicationWindow {
    id: window
    objectName: "settings"
    title: "Settings"
    minimumWidth: 520
    minimumHeight: 420
    width: 640
    height: 720
    color: Theme.window

    onVisibleChanged: {
        if (window.visible)
            settingsView.model.appear()
    }
    onClosing: settingsView.model.windowClosed()

    SettingsView {
        id: settingsView
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: window.close()
    }

    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
}
