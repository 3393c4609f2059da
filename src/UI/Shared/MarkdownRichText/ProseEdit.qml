import QtQuick
import Kestrune.Shared

// One run of prose: a read-only, selectable text whose document the rich text engine fills, with
// a whole line of inline content or one prose piece of a flow. Code spans inside it wear their
// chip's colours and font, and the span's whole text is the tip over it.
TextEdit {
    id: edit

    property var content
    property int piece: -1
    // Extra points between wrapped lines.
    property real lineSpacing: 0
    // The chat text size of the code spans' font, handed down by the line (an attached size of
    // its own would be one more object per text).
    required property int textSize
    // Made when the text first holds code, from a file rather than an inline component, which every
    // text would carry.
    property HoverTip codeTip: null

    // The spacing stands between lines: the document adds it below every line, the last one too.
    bottomPadding: -Math.max(edit.lineSpacing, 0)
    readOnly: true
    selectByMouse: true
    wrapMode: prose.breaksAnywhere ? TextEdit.WrapAnywhere : TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: Theme.primary
    selectionColor: Theme.accent
    onLinkActivated: link => Links.activate(link)

    ProseText {
        id: prose
        document: edit.textDocument
        content: edit.content
        piece: edit.piece
        linkColour: Theme.accent
        codeBackground: Theme.quaternary
        lineSpacing: edit.lineSpacing
        theme: Theme
        textSize: edit.textSize
        onHasCodeChanged: if (prose.hasCode && !edit.codeTip)
            edit.codeTip = Qt.createComponent("CodeSpanTip.qml").createObject(edit, {
                edit: edit,
                prose: prose
            }) as HoverTip
    }
}
