pragma ComponentBehavior: Bound

import QtQuick
import Kestrune.Shared

// A list: one row per item, indented 18 points per level, its marker (a number counted from 1, a
// task box or a dot) ahead of the text.
Column {
    id: list

    required property var items
    required property bool ordered
    property bool muted: false
    readonly property color markerColour: list.muted
        ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.secondary.a * 0.9)
        : Theme.secondary

    objectName: "list"
    spacing: MarkdownMetrics.listRowSpacing()

    Repeater {
        model: list.items

        Item {
            id: row

            required property var modelData
            readonly property real indent: MarkdownMetrics.listIndent(row.modelData.indent)

            objectName: "listRow"
            width: list.width
            implicitHeight: Math.max(marker.implicitHeight, content.implicitHeight)

            Text {
                id: marker
                objectName: "marker"
                x: row.indent
                width: 20
                horizontalAlignment: Text.AlignRight
                text: row.modelData.task ? (row.modelData.checked ? "☑" : "☐")
                    : list.ordered ? row.modelData.number + "." : "•"
                font: row.modelData.task ? Theme.headline : Theme.bodyFont(ChatText.size)
                color: list.markerColour
            }

            RichInlineText {
                id: content
                x: row.indent + marker.width + 10
                width: row.width - x
                content: row.modelData.inline
                muted: list.muted
                font: list.muted ? Theme.secondaryFont(ChatText.size) : Theme.bodyFont(ChatText.size)
                color: list.muted ? Theme.secondary : Theme.primary
            }
        }
    }
}
