import QtQuick
import Kestrune.Shared

// Display math: the formula centred, in the display size of the chat text.
MathView {
    required property string text

    objectName: "displayMath"
    source: text
    display: true
    textSize: ChatText.size
    color: Theme.primary
}
