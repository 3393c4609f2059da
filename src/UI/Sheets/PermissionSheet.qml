import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// A tool's request to run and its answers: four, or "Allow once" and "Reject" for a secret read, with
// "Always allow this folder" between them for a read where the user's environment lives.
// Return allows once, Escape rejects: the sheet closes by an answer or when the app stops showing
// its request.
SheetFrame {
    id: sheet

    // The app's pending permission request the sheet answers (the first one given).
    property var request

    minimumWidth: 460
    acceptable: sheetModel.open
    cancellable: sheetModel.open
    onAccepted: sheetModel.answer(Enums.AllowOnce)
    onCancelled: sheetModel.answer(Enums.Reject)

    PermissionSheetModel {
        id: sheetModel
        objectName: "sheetModel"
        app: AppModel
        request: sheet.request
        onFinished: sheet.finished()
    }

    SheetTitle {
        text: "Permission required"
        symbol: "hand.raised.fill"
        Layout.fillWidth: true
    }

    Text {
        objectName: "summary"
        text: sheetModel.summary
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.primary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    Text {
        objectName: "toolName"
        visible: sheetModel.showsToolName
        text: sheetModel.toolName
        textFormat: Text.PlainText
        font: Theme.captionMono
        color: Theme.secondary
        wrapMode: Text.WrapAnywhere
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    // Said once, where the question is read: the answer cannot make the call run in a folder that
    // is gone.
    Text {
        objectName: "workspaceMissing"
        visible: sheetModel.workspaceMissing
        text: "Folder not found: this session's folder was moved or deleted. Commands and edits in it cannot run until it is back."
        textFormat: Text.PlainText
        font: Theme.callout
        color: Theme.orange
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    Text {
        objectName: "reason"
        visible: text !== ""
        text: sheetModel.reason
        textFormat: Text.PlainText
        font: Theme.callout
        color: Theme.orange
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    Text {
        objectName: "writtenPlace"
        visible: text !== ""
        text: sheetModel.writtenPlace
        textFormat: Text.PlainText
        font: Theme.captionMono
        color: Theme.orange
        wrapMode: Text.WrapAnywhere
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    // A shell tool's other arguments (its description) stand above its command, so a tall command
    // never pushes them out of view; short of room, they scroll in a box of their own.
    ScrollingTextBox {
        objectName: "detail"
        visible: !sheetModel.showsCommand || sheetModel.hasDetail
        chunks: sheetModel.detailChunks
        lineCount: sheetModel.detailLineCount
        maximumHeight: sheetModel.showsCommand ? 88 : 220
    }

    ScrollingTextBox {
        objectName: "command"
        visible: sheetModel.showsCommand
        chunks: sheetModel.commandChunks
        lineCount: sheetModel.commandLineCount
        maximumHeight: 220
    }

    // Below the command, what each character outside ASCII in it is: the text draws them marked.
    NamedCharacterList {
        objectName: "namedCharacters"
        characters: sheetModel.namedCharacters
        more: sheetModel.moreNamedCharacters
    }

    footer: ColumnLayout {
        spacing: 10
        Layout.fillWidth: true

        SheetButton {
            large: true
            objectName: "allowOnce"
            text: "Allow once"
            prominent: true
            Layout.fillWidth: true
            onClicked: sheetModel.answer(Enums.AllowOnce)
        }
        SheetButton {
            large: true
            objectName: "alwaysAllowCommand"
            visible: sheetModel.offersLastingAnswers || sheetModel.offersFolder
            text: sheetModel.alwaysAllowLabel
            help: sheetModel.alwaysAllowHelp
            Layout.fillWidth: true
            onClicked: sheetModel.answer(Enums.AlwaysAllowCommand)
        }
        SheetButton {
            large: true
            objectName: "alwaysAllowAll"
            visible: sheetModel.offersLastingAnswers
            text: "Always allow all tools"
            help: "Skip permission prompts for all tools in every session (YOLO)."
            Layout.fillWidth: true
            onClicked: sheetModel.answer(Enums.AlwaysAllowAll)
        }
        SheetButton {
            large: true
            objectName: "reject"
            text: "Reject"
            destructive: true
            Layout.fillWidth: true
            onClicked: sheetModel.answer(Enums.Reject)
        }
    }
}
