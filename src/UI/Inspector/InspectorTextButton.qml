import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A plain text button of the inspector: a link in the accent colour, or `muted` in the secondary one.
AbstractButton {
    id: button

    property bool muted: false
    property string tip

    padding: 0
    hoverEnabled: true
    font: Theme.caption

    contentItem: Label {
        text: button.text
        font: button.font
        color: button.muted ? (button.hovered ? Theme.primary : Theme.secondary) : Theme.accent
        opacity: button.pressed ? 0.6 : 1
    }

    // Focused by the keyboard, a ring around the text.
    background: Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
        visible: button.visualFocus
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    HoverTip {
        text: button.tip
    }
}
