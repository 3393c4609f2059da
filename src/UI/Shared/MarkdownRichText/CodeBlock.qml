import QtQuick
import Kestrune.Shared

// A fenced block: its language (or a streaming placeholder's title) over the code, plain and
// selectable. Diagrams and pictures show their code until their own views land.
Rectangle {
    id: block

    required property string code
    required property string language
    required property string fenceTitle
    required property bool placeholder

    objectName: "code"
    implicitHeight: header.height + body.implicitHeight
    radius: 10
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.06 : 0.04)
    border.width: 0.5
    border.color: Theme.hairline

    Text {
        id: header
        objectName: "codeHeader"
        x: 12
        width: block.width - 24
        height: implicitHeight + 16
        verticalAlignment: Text.AlignVCenter
        text: block.fenceTitle !== "" ? block.fenceTitle : block.language
        font: Theme.miniFont(ChatText.size)
        color: Theme.tertiary
        elide: Text.ElideRight
    }

    TextEdit {
        id: body
        objectName: "codeBody"
        y: header.height
        width: block.width
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: block.code
        font: Theme.codeFont(ChatText.size)
        color: Theme.primary
        selectionColor: Theme.accent
    }
}
