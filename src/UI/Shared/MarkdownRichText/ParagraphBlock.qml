import QtQuick
import Kestrune.Shared

// A paragraph in the body font; muted text is smaller and secondary.
RichInlineText {
    required property var inlineContent
    property bool muted: false

    objectName: "paragraph"
    content: inlineContent
    font: muted ? Theme.secondaryFont(ChatText.size) : Theme.bodyFont(ChatText.size)
    color: muted ? Theme.secondary : Theme.primary
    lineSpacing: MarkdownMetrics.paragraphLineSpacing(muted)
}
