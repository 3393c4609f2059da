import QtQuick
import Kestrune.Shared

// Math, images and documents: their source as written until their own views land.
Item {
    id: block

    required property string text
    required property string url

    objectName: "fallback"
    implicitHeight: label.implicitHeight

    Text {
        id: label
        width: block.width
        text: block.url !== "" ? (block.text !== "" ? block.text + " — " : "") + block.url : block.text
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: Theme.codeFont(ChatText.size)
        color: Theme.secondary
    }
}
