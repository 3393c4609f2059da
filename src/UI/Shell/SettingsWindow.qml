import QtQuick.Controls

// The settings window; its tabs come with the settings view.
ApplicationWindow {
    objectName: "settings"
    title: "Settings"
    minimumWidth: 520
    minimumHeight: 420
    width: 640
    height: 480

    SettingsView {
        anchors.fill: parent
    }
}
