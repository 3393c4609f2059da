import QtQuick
import Kestrune.Session

// A model's reasoning: the text without the tags some models wrap around it, as muted markdown.
CardMarkdownView {
    id: reasoning

    property string text
    property bool isStreaming: false

    source: CardActions.reasoningText(reasoning.text)
    streaming: reasoning.isStreaming
    muted: true
}
