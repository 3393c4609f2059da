import QtQuick
import Kestrune.Shared

// Math, images and documents: their source as written until their own views land.
Text {
    required property string text
    required property string url

    objectName: "fallback"
    text: url !== "" ? (text !== "" ? text + " — " : "") + url : text
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font: Theme.codeFont(ChatText.size)
    color: Theme.secondary
}
