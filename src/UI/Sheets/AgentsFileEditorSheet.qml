import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// The rules-file editor: one rules file as plain text, saved as typed. Its state and steps are
// `AgentsFileEditorModel`. Return adds a line in the editor and presses a focused button, else saves;
// Ctrl+S saves from anywhere in the sheet; Escape is Cancel and writes nothing. The editor takes the
// focus shortly after the sheet shows. `saved` carries the file's path once it is written.
SheetFrame {
    id: sheet
    objectName: "agentsFileEditorSheet"

    property string title
    property string path
    property bool isGlobal: false
    // The file's text when the editor opened.
    property string body
    readonly property AgentsFileEditorModel model: editorModel

    signal saved(string path)

    acceptable: true
    cancellable: true
    spacing: 0
    minimumWidth: 720 + 96
    minimumHeight: 560 + 96
    onAccepted: {
        if (revealButton.activeFocus)
            sheet.model.reveal();
        else if (cancelButton.activeFocus)
            sheet.finished();
        else
            sheet.model.save();
    }
    onCancelled: sheet.finished()

    AgentsFileEditorModel {
        id: editorModel
        objectName: "agentsFileEditorModel"
        path: sheet.path
        body: sheet.body
        onSaved: path => sheet.saved(path)
        onFinished: sheet.finished()
    }

    Shortcut {
        sequences: ["Ctrl+S"]
        context: Qt.WindowShortcut
        onActivated: sheet.model.save()
    }

    // The focus goes into the editor once the sheet has settled.
    Timer {
        interval: 80
        running: true
        onTriggered: editor.forceActiveFocus()
    }

    // Header.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.bottomMargin: 14
        Image {
            id: targetSymbol
            objectName: "targetSymbol"
            readonly property string symbol: sheet.isGlobal ? "globe" : "doc.text.fill"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            sourceSize.width: 40
            sourceSize.height: 40
            source: Symbol.url(targetSymbol.symbol, Theme.accent)
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                objectName: "editorTitle"
                text: sheet.title
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.primary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                objectName: "editorPath"
                text: sheet.path
                textFormat: Text.PlainText
                font.family: Theme.captionMono.family
                font.pixelSize: Theme.caption2.pixelSize
                color: Theme.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        Item {
            Layout.minimumWidth: 8
        }
        SheetButton {
            id: revealButton
            objectName: "revealButton"
            text: "Show in File Manager"
            onClicked: sheet.model.reveal()
        }
        SheetButton {
            id: cancelButton
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: sheet.finished()
        }
        SheetButton {
            objectName: "saveButton"
            prominent: true
            text: "Save"
            enabled: !sheet.model.isSaving
            help: "Ctrl+S"
            onClicked: sheet.model.save()
        }
    }

    Rectangle {
        implicitHeight: 1
        Layout.fillWidth: true
        color: Theme.hairline
        opacity: 0.35
    }

    // The file scrolls here, in what the card leaves it, however long it is.
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: 160
        Layout.topMargin: 12
        Layout.bottomMargin: 12

        TextArea {
            id: editor
            objectName: "editor"
            text: sheet.body
            textFormat: TextEdit.PlainText
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.body.pixelSize
            color: Theme.primary
            selectionColor: Theme.accent
            selectedTextColor: "white"
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            background: null
            padding: 12
            Accessible.name: sheet.title
            onTextChanged: sheet.model.draft = editor.text
        }
    }

    Text {
        objectName: "saveError"
        visible: sheet.model.saveError !== ""
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: sheet.model.saveError
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.red
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        text: "Saved rules apply on the next agent turn (system prompt rebuild)."
        font: Theme.caption2
        color: Theme.tertiary
        elide: Text.ElideRight
    }
}
