import QtQuick
import Kestrune.Shared

// One run of prose: a read-only, selectable text whose document the rich text engine fills.
TextEdit {
    id: edit

    property string source

    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: Theme.primary
    selectionColor: Theme.accent
    onLinkActivated: link => Links.activate(link)

    ProseText {
        document: edit.textDocument
        source: edit.source
        linkColour: Theme.accent
        codeBackground: Theme.quaternary
    }
}
