import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A sheet's text button: a translucent capsule, or filled with `tint` when it is the sheet's one
// prominent action. Keyboard focus shows as a ring.
Button {
    id: button

    property bool prominent: false
    property bool large: false
    property color tint: Theme.accent

    focusPolicy: Qt.StrongFocus
    font: large ? Theme.body : Theme.callout
    horizontalPadding: large ? 18 : 14
    verticalPadding: large ? 9 : 6
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.prominent ? "white" : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: button.large ? 36 : 28
        radius: height / 2
        opacity: button.enabled ? 1 : 0.45
        readonly property real lift: button.down ? 0.10 : button.hovered ? 0.05 : 0
        color: button.prominent
               ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.92 - lift)
               : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, (Theme.dark ? 0.10 : 0.05) + lift)
        border.width: button.visualFocus ? 2 : 0.5
        border.color: button.visualFocus ? Theme.focusRing : Theme.hairline
    }
}
