import QtQuick
import Kestrune.Shared

// A session without cards: the app's icon and an invitation to describe a task.
Item {
    Rectangle {
        objectName: "emptyState"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 48
        width: Math.min(parent.width - 56, 720)
        height: column.height + 80
        radius: 24
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.06 : 0.03)
        border.color: Theme.hairline

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 16

            AppIcon {
                side: 72
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                text: "What should we build?"
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                text: "Describe a task. Kestrune can read, edit, search, and run tools in your workspace."
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                width: 360
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
