import QtQuick
import Kestrune.Shared

// Tool output that is one path or address: a card that opens it. Previewable files get their
// document card from the media views; until then they open the same way.
Rectangle {
    id: card

    required property string linkTitle

    objectName: "linkCard"
    implicitHeight: label.implicitHeight + 28
    radius: 12
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)

    Image {
        id: symbol
        x: 14
        y: 14 + (address.font.pixelSize * 1.2 - height) / 2
        width: 12
        height: 12
        sourceSize.width: 24
        sourceSize.height: 24
        source: Symbol.url("arrow.up.right.square", Theme.accent)
    }

    Item {
        id: label
        x: symbol.x + symbol.width + 8
        y: 14
        width: card.width - x - 14
        implicitHeight: address.implicitHeight

        Text {
            id: address
            objectName: "linkText"
            width: label.width
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            text: card.linkTitle
            font: Theme.codeFont(ChatText.size)
            color: Theme.accent
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: Links.openTarget(card.linkTitle)
    }

    HoverTip {
        text: "Open"
    }
}
