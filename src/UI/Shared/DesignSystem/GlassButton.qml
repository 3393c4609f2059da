import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The circular icon button: a translucent round fill with a hairline edge (no blur behind it),
// tinted with the accent colour when prominent; focused by the keyboard, the edge is the focus ring.
RoundButton {
    id: button

    property string systemName
    property bool isOn: false
    property bool prominent: false
    property color tint: "transparent"

    implicitWidth: 34
    implicitHeight: 34
    padding: 6
    flat: true

    contentItem: GlassGlyph {
        systemName: button.systemName
        isOn: button.isOn
        tint: button.tint
    }

    background: Rectangle {
        radius: width / 2
        readonly property color base: button.prominent ? Theme.accent : Theme.primary
        color: Qt.rgba(base.r, base.g, base.b,
                       (button.prominent ? 0.16 : 0.05) + (button.down ? 0.10 : button.hovered ? 0.05 : 0))
        border.width: button.visualFocus ? 2 : Theme.hairlineWidth
        border.color: button.visualFocus ? Theme.focusRing : Theme.hairline
    }
}
