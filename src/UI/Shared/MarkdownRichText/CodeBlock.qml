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
    required property bool copied
    required property int index

    // The copy button's click; the document copies the block and says "Copied".
    signal copyRequested()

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
        width: block.width - 24 - copyButton.width
        height: implicitHeight + 16
        verticalAlignment: Text.AlignVCenter
        text: block.fenceTitle !== "" ? block.fenceTitle : block.language
        font: Theme.miniFont(ChatText.size)
        color: Theme.tertiary
        elide: Text.ElideRight
    }

    Rectangle {
        id: copyButton
        objectName: "copyButton"
        x: block.width - width - 8
        y: (header.height - height) / 2
        width: copyLabel.implicitWidth + 16
        height: copyLabel.implicitHeight + 8
        radius: height / 2
        visible: !block.placeholder
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, block.copied ? 0.10 : 0.06)

        Row {
            id: copyLabel
            anchors.centerIn: parent
            spacing: 4

            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                sourceSize.width: 22
                sourceSize.height: 22
                source: Symbol.url(block.copied ? "checkmark" : "doc.on.doc", copyText.color)
            }

            Text {
                id: copyText
                objectName: "copyText"
                text: block.copied ? "Copied" : "Copy"
                font: Theme.caption2
                color: block.copied ? Theme.accent : Theme.secondary
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: block.copyRequested()
        }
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
