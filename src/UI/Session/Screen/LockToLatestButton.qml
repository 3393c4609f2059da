import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Session

// Shown while the list does not follow its newest output: jumps to it and follows again. Ctrl+Down
// does the same, only while the control shows.
AbstractButton {
    id: button
    objectName: "lockToLatest"

    required property SessionScreenModel screen

    visible: button.screen.lockToLatestVisible
    leftPadding: 13
    rightPadding: 13
    topPadding: 9
    bottomPadding: 9
    Accessible.name: "Lock scroll to live output"
    onClicked: button.screen.lockToLatest()

    contentItem: Row {
        spacing: 7
        Text {
            text: "⤓"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "lockToLatestLabel"
            text: button.screen.lockToLatestLabel
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: height / 2
        color: Theme.window
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Theme.focusRing : Theme.hairline
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                           button.down ? 0.12 : button.hovered ? 0.08 : 0.04)
        }
    }

    HoverTip {
        text: "Jump to the latest output and keep scrolling locked to the bottom while the agent runs"
    }

    Shortcut {
        objectName: "lockToLatestShortcut"
        sequence: "Ctrl+Down"
        enabled: button.screen.lockToLatestVisible
        onActivated: button.screen.lockToLatest()
    }
}
