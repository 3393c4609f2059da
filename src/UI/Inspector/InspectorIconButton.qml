import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A plain symbol button of the inspector's rows, in the tertiary colour, with its hover text as its
// accessible name.
AbstractButton {
    id: button

    property string systemName: "xmark.circle.fill"
    property string tip

    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    hoverEnabled: true
    Accessible.name: button.tip

    // Focused by the keyboard, a ring around the symbol.
    background: Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
        visible: button.visualFocus
    }

    contentItem: Image {
        sourceSize.width: 32
        sourceSize.height: 32
        source: Symbol.url(button.systemName, button.hovered ? Theme.secondary : Theme.tertiary)
    }

    HoverTip {
        text: button.tip
    }
}
