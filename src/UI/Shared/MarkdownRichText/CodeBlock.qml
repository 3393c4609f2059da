import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A code block: a header with the language and the copy button, a hairline, and the body in the
// code font, scrolling sideways. The body is plain until its colours (or, for tool output, its
// links) land. Diagrams and pictures show their code until their own views land.
Rectangle {
    id: block

    required property string code
    required property string language
    required property string fenceTitle
    required property bool copied
    required property bool copyEnabled
    required property var body
    required property int index
    // Long lines wrap at the block's edge instead of scrolling sideways.
    property bool wraps: false

    // The copy button's click; the document copies the block and says "Copied".
    signal copyRequested()

    objectName: "code"
    implicitHeight: header.height + rule.height + scroller.height
    radius: 12
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
    clip: true

    Text {
        id: header
        objectName: "codeHeader"
        x: 12
        width: block.width - 24 - 8 - copyButton.width
        height: Math.max(implicitHeight, copyButton.height) + 16
        verticalAlignment: Text.AlignVCenter
        text: block.fenceTitle !== "" ? block.fenceTitle : block.language.toLowerCase()
        font.family: Theme.miniFont(ChatText.size).family
        font.pixelSize: Theme.miniFont(ChatText.size).pixelSize
        font.weight: Font.DemiBold
        color: Theme.secondary
        elide: Text.ElideRight
    }

    Rectangle {
        id: copyButton
        objectName: "copyButton"
        x: block.width - width - 12
        y: (header.height - height) / 2
        width: copyLabel.implicitWidth + 16
        height: copyLabel.implicitHeight + 8
        radius: height / 2
        opacity: CopyButtonText.opacity(block.copyEnabled)
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, block.copied ? 0.10 : 0.06)

        Row {
            id: copyLabel
            anchors.centerIn: parent
            spacing: 4

            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                sourceSize.width: 28
                sourceSize.height: 28
                source: Symbol.url(block.copied ? "checkmark" : "doc.on.doc", copyText.color)
            }

            Text {
                id: copyText
                objectName: "copyText"
                text: CopyButtonText.label(block.copied)
                font.family: Theme.miniFont(ChatText.size).family
                font.pixelSize: Theme.miniFont(ChatText.size).pixelSize
                font.weight: Font.DemiBold
                color: block.copied ? Theme.accent : Theme.secondary
            }
        }

        MouseArea {
            anchors.fill: parent
            enabled: block.copyEnabled
            onClicked: block.copyRequested()
        }

        HoverTip {
            objectName: "copyHelp"
            text: CopyButtonText.help(block.copyEnabled)
        }
    }

    Rectangle {
        id: rule
        y: header.height
        width: block.width
        height: 0.5
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
    }

    Flickable {
        id: scroller
        y: rule.y + rule.height
        width: block.width
        height: body.implicitHeight + (sideways.visible ? sideways.height : 0)
        contentWidth: block.wraps ? width : Math.max(width, body.implicitWidth)
        contentHeight: body.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // Lines wider than the block say so: a bar to scroll them by, under the last line, shown at
        // rest too (the style's bar fades out once idle), its handle in a colour that reads on a dark card.
        ScrollBar.horizontal: ScrollBar {
            id: sideways
            objectName: "codeScrollBar"
            policy: ScrollBar.AlwaysOn
            visible: scroller.contentWidth > scroller.width + 1
            palette.mid: Theme.tertiary
            palette.dark: Theme.secondary
        }

        TextEdit {
            id: body
            objectName: "codeBody"
            width: scroller.contentWidth
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: block.wraps ? TextEdit.Wrap : TextEdit.NoWrap
            font: Theme.codeFont(ChatText.size)
            color: Theme.primary
            selectionColor: Theme.accent
            onLinkActivated: link => Links.activate(link)

            CodeText {
                document: body.textDocument
                body: block.body
                theme: Theme
            }
        }
    }
}
