import QtQuick
import Kestrune.Shared
import Kestrune.Session

// Shown while a new session is being made: a spinner, "Loading session…" and the session's title.
Item {
    id: root

    required property SessionScreenModel screen

    Rectangle {
        objectName: "loadingCard"
        anchors.centerIn: parent
        width: column.width + 56
        height: column.height + 48
        radius: 22
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.08 : 0.04)
        border.color: Theme.hairline
        Accessible.role: Accessible.StaticText
        Accessible.name: root.screen.loadingAccessibleName

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 14

            SteppedSpinner {
                implicitWidth: 28
                implicitHeight: 28
                running: root.visible
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                text: "Loading session…"
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                visible: root.screen.loadingTitle !== "" && root.screen.loadingTitle !== "Session"
                text: root.screen.loadingTitle
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideMiddle
                width: Math.min(implicitWidth, 320)
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
