import QtQuick
import Kestrune.Shared

// One run of prose: a read-only, selectable text whose document the rich text engine fills, with
// a whole line of inline content or one prose piece of a flow.
TextEdit {
    id: edit

    property var content
    property int piece: -1
    // Extra points between wrapped lines.
    property real lineSpacing: 0

    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: Theme.primary
    selectionColor: Theme.accent
    onLinkActivated: link => Links.activate(link)

    ProseText {
        document: edit.textDocument
        content: edit.content
        piece: edit.piece
        linkColour: Theme.accent
        codeBackground: Theme.quaternary
        lineSpacing: edit.lineSpacing
    }
}
