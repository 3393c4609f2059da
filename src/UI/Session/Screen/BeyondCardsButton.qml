import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// Says at an end of the scrollback how many of the session's cards lie beyond what the list holds
// ("4,880 earlier turns"); clicked, it brings the next of them. Nothing is out of reach without it.
AbstractButton {
    id: button

    // The count in words, from the screen model; the button hides while it is empty
    // or the list is away from its end.
    required property string label
    required property string arrow
    // The list's end it stands at is in view.
    required property bool near

    visible: button.label !== "" && button.near
    leftPadding: 13
    rightPadding: 13
    topPadding: 7
    bottomPadding: 7
    Accessible.name: button.label + ": show them"

    contentItem: Text {
        objectName: button.objectName + "Label"
        text: button.arrow + "  " + button.label + " · Show"
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        color: Theme.primary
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
}
