import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// What covers the session column while files hover over it: a tinted inset area and a card saying
// where the drop goes. Purely a picture: it takes no input, so the drag and the drop reach the target
// beneath.
Item {
    id: overlay

    readonly property real tintOpacity: Theme.dark ? 0.1 : 0.06
    readonly property real borderOpacity: Theme.dark ? 0.45 : 0.35
    readonly property real shadowOpacity: Theme.dark ? 0.35 : 0.12

    enabled: false
    Accessible.role: Accessible.StaticText
    Accessible.name: "Drop files to attach"

    Rectangle {
        objectName: "inset"
        anchors.fill: parent
        anchors.margins: 12
        radius: 20
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, overlay.tintOpacity)
    }

    Rectangle {
        objectName: "shadow"
        anchors.fill: card
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        radius: 20
        color: Qt.rgba(0, 0, 0, overlay.shadowOpacity)
        opacity: 0.6
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: column.implicitWidth + 56
        height: column.implicitHeight + 44
        radius: 20
        color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, 0.92)
        border.width: 1.25
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, overlay.borderOpacity)

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 12

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Symbol.url("arrow.down.doc", Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.9))
                width: 44
                height: 44
                sourceSize.width: 88
                sourceSize.height: 88
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Drop to attach"
                    font: Theme.headline
                    color: Theme.primary
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Images · files · folders"
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
        }
    }
}
