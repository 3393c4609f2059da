import QtQuick
import Kestrune.Shared

// A paragraph in the body font; muted text is smaller and secondary.
ProseEdit {
    required property string text
    property bool muted: false

    objectName: "paragraph"
    source: text
    font: muted ? Theme.secondaryFont(ChatText.size) : Theme.bodyFont(ChatText.size)
    color: muted ? Theme.secondary : Theme.primary
}
