import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A text button of the media views in the scheme's colours: a faint glass fill, tinted with the
// accent colour when prominent, with an optional symbol before the text.
Button {
    id: button

    property string systemName
    property bool prominent: false

    readonly property color ink: button.prominent ? Theme.accent : Theme.primary

    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    font: Theme.callout

    contentItem: Row {
        spacing: 6
        Image {
            visible: button.systemName !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            sourceSize.width: 26
            sourceSize.height: 26
            source: button.systemName !== "" ? Symbol.url(button.systemName, button.ink) : ""
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.ink
            opacity: button.enabled ? 1 : 0.4
        }
    }

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(button.ink.r, button.ink.g, button.ink.b,
                       (button.prominent ? 0.16 : 0.06) + (button.down ? 0.10 : button.hovered ? 0.05 : 0))
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline
    }
}
