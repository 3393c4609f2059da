import QtQuick
import Kestrune.Shared

// Display math: the formula centred, in the display size of the chat text. The drawing is only as
// wide as the formula (its picture is held per pixel), centred in the block.
Item {
    id: block

    required property string text

    implicitHeight: formula.implicitHeight

    MathView {
        id: formula
        objectName: "displayMath"
        x: Math.max(0, (block.width - width) / 2)
        width: Math.min(implicitWidth, block.width)
        height: implicitHeight
        source: block.text
        display: true
        textSize: block.ChatText.size
        color: Theme.primary
    }
}
