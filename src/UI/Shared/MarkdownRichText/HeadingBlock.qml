import QtQuick
import Kestrune.Shared

// A heading in its level's font, padded on top by 10 (levels 1 and 2) or 4.
ProseEdit {
    required property string text
    required property int level
    property bool muted: false

    objectName: "heading"
    source: text
    topPadding: MarkdownMetrics.headingTopPadding(level)
    font: Theme.headingFont(level, ChatText.size)
    color: muted ? Theme.secondary : Theme.primary
}
