import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// Asks to turn the terminal tools on for a command that waits: Return enables them, "Not now" and
// Escape answer no.
SheetFrame {
    id: sheet

    // The app's pending terminal-tools request the sheet answers (the first one given).
    property var request

    minimumWidth: 440
    minimumHeight: 320
    acceptable: sheetModel.open
    cancellable: sheetModel.open
    onAccepted: sheetModel.answer(true)
    onCancelled: sheetModel.answer(false)

    TerminalToolsSheetModel {
        id: sheetModel
        objectName: "sheetModel"
        app: AppModel
        request: sheet.request
        onFinished: sheet.finished()
    }

    SheetTitle {
        text: "Enable terminal tools?"
        symbol: "terminal.fill"
        Layout.fillWidth: true
    }

    Text {
        objectName: "sandboxNote"
        text: "The agent needs a shell command to finish this task. " + sheetModel.sandboxNote(AppModel.allowsAllTools)
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    ColumnLayout {
        objectName: "requestedCommand"
        visible: sheetModel.commandPreview !== ""
        spacing: 6
        Layout.fillWidth: true

        Text {
            text: "Requested command"
            font: Theme.caption
            color: Theme.secondary
        }
        ScrollingTextBox {
            objectName: "command"
            text: sheetModel.commandPreview
            lineCount: sheetModel.commandLineCount
            maximumHeight: 140
        }
    }

    Text {
        text: "After enabling, each command still needs approval unless you use Always-Approve."
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    footer: ColumnLayout {
        spacing: 10
        Layout.fillWidth: true

        SheetButton {
            large: true
            objectName: "enable"
            text: "Enable terminal tools"
            prominent: true
            Layout.fillWidth: true
            onClicked: sheetModel.answer(true)
        }
        SheetButton {
            large: true
            objectName: "notNow"
            text: "Not now"
            Layout.fillWidth: true
            onClicked: sheetModel.answer(false)
        }
    }
}
