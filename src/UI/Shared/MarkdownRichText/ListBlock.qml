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

    FontMetrics {
        id: numberMetrics
        readonly property real digitWidth: numberMetrics.widestDigit(numberMetrics.font)

        // Takes the font so that the binding above follows it.
        function widestDigit(font: font): real {
            let widest = 0;
            for (let digit = 0; digit <= 9; ++digit)
                widest = Math.max(widest, numberMetrics.advanceWidth(String(digit)));
            return widest;
        }
        font: Qt.font({ family: list.textFont.family, pixelSize: list.textFont.pixelSize, weight: Font.DemiBold })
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

            // Each digit in a cell as wide as the font's widest, so that numbers line up down the list
            // in a font whose own digits are proportional (Qt 6.4 offers no tabular-figures feature).
            Item {
                id: numberText
                objectName: "numberMarker"
                readonly property string text: row.number + "."
                readonly property font font: Qt.font({ family: list.textFont.family,
                                                       pixelSize: list.textFont.pixelSize,
                                                       weight: Font.DemiBold })
                visible: !row.task && list.ordered
                x: row.indentWidth
                width: Math.max(22, numberCells.implicitWidth)
                height: numberCells.implicitHeight

                Row {
                    id: numberCells
                    anchors.right: parent.right

                    Repeater {
                        model: !row.task && list.ordered ? numberText.text.split("") : []

                        Text {
                            required property string modelData
                            readonly property bool digit: modelData >= "0" && modelData <= "9"

                            objectName: digit ? "numberDigit" : "numberPoint"
                            width: digit ? numberMetrics.digitWidth : implicitWidth
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData
                            font: numberText.font
                            color: list.markerColour
                        }
                    }
                }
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
