import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// One message of the side chat: a question in a bubble at the trailing side, or an answer in plain
// text at the leading side with its note under it. Texts are shown verbatim.
Item {
    id: row

    required property string messageId
    required property bool isQuestion
    required property string text
    required property string shownText
    required property bool isStreaming
    required property string error

    implicitHeight: stack.implicitHeight

    Column {
        id: stack
        // Questions keep 36 points free at the leading side and fit their text; answers keep 12 at
        // the trailing side.
        readonly property real widest: row.isQuestion ? row.width - 36 : row.width - 12
        width: row.isQuestion
               ? Math.min(stack.widest, Math.max(questionText.implicitWidth + 24, speaker.implicitWidth))
               : stack.widest
        x: row.isQuestion ? row.width - stack.width : 0
        spacing: 4

        Label {
            id: speaker
            x: row.isQuestion ? stack.width - speaker.width : 0
            text: row.isQuestion ? "You" : "Zori"
            font.family: Theme.caption2.family
            font.pointSize: Theme.caption2.pointSize
            font.weight: Font.DemiBold
            color: Theme.tertiary
        }

        Rectangle {
            objectName: "questionBubble"
            visible: row.isQuestion
            width: stack.width
            height: visible ? questionText.implicitHeight + 16 : 0
            radius: 14
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)

            TextEdit {
                id: questionText
                x: 12
                y: 8
                width: parent.width - 24
                text: row.isQuestion ? row.shownText : ""
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font: Theme.callout
                color: Theme.primary
                selectionColor: Theme.accent
            }
        }

        Row {
            objectName: "thinkingRow"
            visible: !row.isQuestion && row.isStreaming && row.text === ""
            spacing: 6

            SteppedSpinner {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 12
                implicitHeight: 12
                running: parent.visible
                tint: Theme.secondary
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Thinking…"
                font: Theme.caption
                color: Theme.secondary
            }
        }

        TextEdit {
            objectName: "answerText"
            visible: !row.isQuestion && !(row.isStreaming && row.text === "")
            width: stack.width
            text: row.isQuestion ? "" : row.shownText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: Theme.callout
            color: Theme.primary
            selectionColor: Theme.accent
        }

        Label {
            objectName: "answerError"
            visible: !row.isQuestion && row.error !== ""
            width: stack.width
            text: row.error
            wrapMode: Text.Wrap
            font: Theme.caption2
            color: Theme.red
        }
    }
}
