pragma ComponentBehavior: Bound

import QtQuick
import Kestrune.Shared

// A list: one row per item, indented 18 points per level, its marker ahead of the text on the text's
// first baseline: a number counted from 1 (semibold), a task box (ticked in the accent colour) or a
// dot. An item that is a formula is drawn as display math. The rows follow the list's own model,
// so an item that grows while an answer streams changes its row alone and the others stay as drawn.
Column {
    id: list

    required property MarkdownListModel items
    required property bool ordered
    property bool muted: false
    readonly property color markerColour: list.muted
        ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.secondary.a * 0.9)
        : Theme.secondary
    readonly property font textFont: list.muted ? Theme.secondaryFont(ChatText.size) : Theme.bodyFont(ChatText.size)

    objectName: "list"
    spacing: MarkdownMetrics.listRowSpacing()

    FontMetrics {
        id: textMetrics
        font: list.textFont
    }

    Repeater {
        model: list.items

        Item {
            id: row

            required property int indent
            required property int number
            required property bool task
            required property bool checked
            required property var inlineContent
            required property string displayMath
            readonly property real indentWidth: MarkdownMetrics.listIndent(row.indent)
            readonly property bool isMath: row.displayMath !== ""
            readonly property Item marker: row.task ? taskBox : list.ordered ? numberText : bullet
            // The marker's frame: 22 points for a task box, 16 for a dot, at least 22 for a number.
            readonly property real markerFrame: row.task ? 22 : list.ordered ? numberText.width : 16
            readonly property real contentX: row.indentWidth + row.markerFrame + 10

            objectName: "listRow"
            width: list.width
            implicitHeight: Math.max(row.marker.y + row.marker.height, body.childrenRect.height)

            Image {
                id: taskBox
                objectName: "taskMarker"
                visible: row.task
                x: row.indentWidth + (22 - width) / 2
                y: Math.max(0, (textMetrics.height - height) / 2)
                width: 13
                height: 13
                sourceSize.width: 26
                sourceSize.height: 26
                source: !row.task ? ""
                    : row.checked ? Symbol.url("checkmark.square.fill", Theme.accent)
                    : Symbol.url("square", list.markerColour)
            }

            Text {
                id: bullet
                objectName: "bulletMarker"
                visible: !row.task && !list.ordered
                x: row.indentWidth
                width: 16
                y: textMetrics.ascent - bulletMetrics.ascent
                horizontalAlignment: Text.AlignHCenter
                text: "•"
                font.pixelSize: 8
                font.bold: true
                color: list.markerColour

                FontMetrics {
                    id: bulletMetrics
                    font: bullet.font
                }
            }

            Text {
                id: numberText
                objectName: "numberMarker"
                visible: !row.task && list.ordered
                x: row.indentWidth
                width: Math.max(22, implicitWidth)
                horizontalAlignment: Text.AlignRight
                text: row.number + "."
                font.family: list.textFont.family
                font.pixelSize: list.textFont.pixelSize
                font.weight: Font.DemiBold
                color: list.markerColour
            }

            Item {
                id: body
                x: row.contentX
                width: row.width - x
                height: childrenRect.height

                Repeater {
                    model: row.isMath ? 0 : 1
                    RichInlineText {
                        width: body.width
                        content: row.inlineContent
                        muted: list.muted
                        font: list.textFont
                        color: list.muted ? Theme.secondary : Theme.primary
                        lineSpacing: 4
                    }
                }

                Repeater {
                    model: row.isMath ? 1 : 0
                    MathBlock {
                        width: body.width
                        text: row.displayMath
                    }
                }
            }
        }
    }
}
