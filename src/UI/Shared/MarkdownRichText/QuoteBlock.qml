import QtQuick
import Kestrune.Shared

// A quote: a thin bar, then its text in the secondary font and colour, always as muted text (compact
// chips), fainter inside muted text.
Item {
    id: quote

    required property var inlineContent
    property bool muted: false

    objectName: "quote"
    implicitHeight: body.implicitHeight + 4

    Rectangle {
        y: 2
        width: 3
        height: body.height
        radius: 1.5
        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.secondary.a * 0.45)
    }

    RichInlineText {
        id: body
        x: 13
        y: 2
        width: quote.width - x
        content: quote.inlineContent
        font: Theme.secondaryFont(ChatText.size)
        color: quote.muted ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.secondary.a * 0.9)
                           : Theme.secondary
        lineSpacing: 4
        muted: true
    }
}
