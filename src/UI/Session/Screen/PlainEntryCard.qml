import QtQuick
import Kestrune.Shared

// A plain card of one entry (its kind or title, then its text), with the row contract's properties,
// standing in where the scrollback cards are not in this build. A prompt sits in a bubble; a long
// text shows its end, where new output arrives.
Item {
    id: card

    required property var model
    required property string kind
    required property string title
    required property string body
    required property bool isCollapsed
    required property bool isStreaming
    required property string toolName
    required property string status
    required property date createdAt
    required property string subagentType
    required property string activityLine
    required property bool isBackground
    required property real elapsedMs
    required property bool expanded

    readonly property bool isPrompt: card.kind === "user"
    readonly property bool isTalk: card.isPrompt || card.kind === "assistant"
    readonly property int shownCharacters: 20000

    // After the user confirmed a rewind to this prompt.
    signal rewindRequested(int userPromptIndex)

    implicitHeight: content.height + (card.isPrompt ? 20 : 0)
    height: implicitHeight

    Rectangle {
        visible: card.isPrompt
        anchors.right: parent.right
        width: Math.min(card.width, content.implicitWidth + 28)
        height: parent.height
        radius: 14
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.22 : 0.12)
    }

    Column {
        id: content
        x: card.isPrompt ? Math.max(14, card.width - implicitWidth - 14) : 0
        y: card.isPrompt ? 10 : 0
        width: card.isPrompt ? Math.min(card.width - 28, implicitWidth) : card.width
        spacing: 3

        Text {
            visible: !card.isTalk
            width: parent.width
            text: (card.title !== "" ? card.title : card.kind) + (card.status !== "" ? " · " + card.status : "")
                  + (card.isStreaming ? " …" : "")
            font: Theme.captionFont(card.ChatText.size)
            color: Theme.secondary
            elide: Text.ElideRight
        }
        Text {
            visible: text !== "" && (card.isTalk || card.expanded)
            width: card.isPrompt ? Math.min(implicitWidth, card.width - 28) : parent.width
            text: card.body.length > card.shownCharacters ? "…" + card.body.slice(-card.shownCharacters) : card.body
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyFont(card.ChatText.size)
            color: card.isTalk ? Theme.primary : Theme.secondary
        }
    }
}
