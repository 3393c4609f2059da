pragma ComponentBehavior: Bound

import QtQuick
import Qt.labs.qmlmodels
import Kestrune.Shared

// A line of rich inline text: one selectable text, or, when it holds code or math, a flow of its
// prose pieces, code chips and formulas placed like words.
Item {
    id: line

    property var content
    property font font: Theme.bodyFont(ChatText.size)
    property color color: Theme.primary
    // Extra points between wrapped lines, in one text and in a flow alike.
    property real lineSpacing: 0
    // Of a line drawn as one text (a flow of pieces stays leading).
    property int horizontalAlignment: TextEdit.AlignLeft
    // Muted text (tables, tool cards) draws compact chips.
    property bool muted: false
    readonly property bool isFlow: InlinePieces.isFlow(line.content)
    // Whether one of its texts holds a selection.
    property bool selecting: false

    implicitHeight: childrenRect.height

    // One of the two is made: a Repeater of none or one, so neither measures the other.
    Repeater {
        model: line.isFlow ? 0 : 1
        ProseEdit {
            width: line.width
            objectName: "prose"
            content: line.content
            font: line.font
            color: line.color
            lineSpacing: line.lineSpacing
            horizontalAlignment: line.horizontalAlignment
            textSize: line.ChatText.size
            onSelectedTextChanged: line.selecting = selectedText !== ""
        }
    }

    Repeater {
        model: line.isFlow ? 1 : 0
        RichFlow {
            width: line.width
            objectName: "inlineFlow"
            spacing: 4
            lineSpacing: Math.max(line.lineSpacing, 4)

            Repeater {
                model: InlinePieces.pieces(line.content)
                delegate: DelegateChooser {
                    role: "kind"
                    DelegateChoice {
                        roleValue: "code"
                        CodeChip {
                            required property var modelData
                            code: modelData.text
                            compact: line.muted
                            maximumWidth: line.width
                        }
                    }
                    DelegateChoice {
                        roleValue: "math"
                        MathView {
                            required property var modelData
                            objectName: "inlineMath"
                            source: modelData.text
                            textSize: line.ChatText.size
                            color: line.color
                        }
                    }
                    DelegateChoice {
                        ProseEdit {
                            required property var modelData
                            objectName: "prose"
                            content: line.content
                            piece: modelData.piece
                            font: line.font
                            color: line.color
                            lineSpacing: line.lineSpacing
                            textSize: line.ChatText.size
                            onSelectedTextChanged: line.selecting = selectedText !== ""
                        }
                    }
                }
            }
        }
    }
}
