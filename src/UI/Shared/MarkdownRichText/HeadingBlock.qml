import QtQuick
import Kestrune.Shared

// A heading in its level's font, padded on top by 10 (levels 1 and 2) or 4.
Item {
    id: heading

    required property var inlineContent
    required property int level
    property bool muted: false
    readonly property real topPadding: MarkdownMetrics.headingTopPadding(heading.level)

    objectName: "heading"
    implicitHeight: topPadding + body.implicitHeight

    RichInlineText {
        id: body
        y: heading.topPadding
        width: heading.width
        content: heading.inlineContent
        font: Theme.headingFont(heading.level, ChatText.size)
        color: heading.muted ? Theme.secondary : Theme.primary
        lineSpacing: 2
        muted: heading.muted
    }
}
