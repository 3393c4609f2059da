import QtQuick
import Kestrune.Shared

// The tip over the code spans of a prose text: the whole text of the span under the pointer.
HoverTip {
    id: tip

    required property TextEdit edit
    required property ProseText prose

    objectName: "codeSpanTip"
    text: tip.hovered && tip.prose.hasCode ? tip.prose.codeAt(tip.edit.positionAt(tip.point.x, tip.point.y)) : ""
}
