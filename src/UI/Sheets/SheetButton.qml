import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A sheet's text button in the glass styles: `prominent` (the accent fill) for the one primary action,
// plain glass for the others, tinted red when `destructive`. `help` is its hover text and its
// accessible description. A focused button (Tab) shows the focus ring; Space presses it.
Button {
    id: button

    property bool prominent: false
    property bool destructive: false
    property string help

    implicitHeight: Math.max(34, contentItem.implicitHeight + topPadding + bottomPadding)
    topPadding: 8
    bottomPadding: 8
    leftPadding: 18
    rightPadding: 18
    opacity: enabled ? 1 : 0.45
    Accessible.description: button.help

    contentItem: Text {
        text: button.text
        font: button.prominent ? Theme.headline : Theme.body
        color: button.prominent ? "white" : button.destructive ? Theme.red : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        readonly property color base: button.prominent ? Theme.accent
            : button.destructive ? Theme.red : Theme.primary
        readonly property real press: button.down ? 0.10 : button.hovered ? 0.05 : 0

        radius: height / 2
        color: button.prominent ? Qt.rgba(base.r, base.g, base.b, 1 - press * 1.5)
                                : Qt.rgba(base.r, base.g, base.b, (Theme.dark ? 0.10 : 0.06) + press)
        border.width: button.visualFocus ? 2 : 0.5
        border.color: button.visualFocus ? Theme.focusRing : Theme.hairline
    }

    HoverTip {
        text: button.help
    }
}
