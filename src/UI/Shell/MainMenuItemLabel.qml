import QtQuick
import QtQuick.Controls

// The text of a menu item at the left and its keys at the right.
Item {
    id: label

    required property MenuItem menuItem
    required property string keys
    readonly property real indicatorRoom: menuItem.checkable && menuItem.indicator ? menuItem.indicator.width + menuItem.spacing : 0
    readonly property color ink: menuItem.highlighted || menuItem.down ? menuItem.palette.highlightedText : menuItem.palette.text

    implicitWidth: indicatorRoom + title.implicitWidth + (keyText.text !== "" ? 40 + keyText.implicitWidth : 0)
    implicitHeight: title.implicitHeight

    Label {
        id: title
        x: label.indicatorRoom
        anchors.verticalCenter: parent.verticalCenter
        text: label.menuItem.text
        font: label.menuItem.font
        color: label.ink
        opacity: label.menuItem.enabled ? 1 : 0.45
    }

    Label {
        id: keyText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: label.keys
        font: label.menuItem.font
        color: label.ink
        opacity: label.menuItem.enabled ? 0.65 : 0.3
    }
}
