import QtQuick.Controls

// Placeholder until the settings tabs exist.
Pane {
    Label {
        anchors.centerIn: parent
        text: "Settings"
        opacity: 0.6
    }
}
