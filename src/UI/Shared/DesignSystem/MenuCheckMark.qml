import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The indicator of a menu row that stands for a choice, in place of the style's box (whose empty
// square is lost on the dark scheme's menus): a check mark beside the chosen row, in the row's own
// ink so it reads on either scheme and on the highlight, and nothing beside the others, whose labels
// keep the mark's room so every row's text lines up.
Item {
    id: mark

    required property MenuItem menuItem
    readonly property color ink: mark.menuItem.highlighted || mark.menuItem.down
        ? mark.menuItem.palette.highlightedText : mark.menuItem.palette.text

    x: mark.menuItem.mirrored ? mark.menuItem.width - width - mark.menuItem.rightPadding : mark.menuItem.leftPadding
    y: mark.menuItem.topPadding + (mark.menuItem.availableHeight - height) / 2
    implicitWidth: 14
    implicitHeight: 14
    visible: mark.menuItem.checkable

    Image {
        objectName: "menuCheckMark"
        anchors.fill: parent
        visible: mark.menuItem.checked
        source: Symbol.url("checkmark", mark.ink)
        sourceSize.width: 28
        sourceSize.height: 28
        opacity: mark.menuItem.enabled ? 1 : 0.45
    }
}
