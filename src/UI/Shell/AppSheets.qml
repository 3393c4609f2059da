import QtQuick
import QtQuick.Controls
import Kestrune.Shell

// The window root's dialogs: the start-up error and the app-wide sheets, the agent's prompts first,
// then the others in this order. A prompt shows over a sheet the user opened, whichever opened first.
Item {
    id: sheets

    required property RootViewModel host

    Dialog {
        id: startupError
        objectName: "bootstrapErrorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Startup error"
        standardButtons: Dialog.Ok

        function follow() {
            if (sheets.host.bootstrapError !== "" && !startupError.visible)
                startupError.open();
        }

        // Closed by its button or otherwise, the error is dealt with.
        onClosed: sheets.host.dismissBootstrapError()
        Component.onCompleted: startupError.follow()

        Connections {
            target: sheets.host
            function onChanged() {
                startupError.follow();
            }
        }

        width: Math.min(480, sheets.width - 40)

        Label {
            objectName: "bootstrapErrorText"
            width: startupError.availableWidth
            text: sheets.host.bootstrapError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    SheetSlot {
        dialogName: "permissionSheetDialog"
        host: sheets.host
        kind: RootViewModel.Permission
        prompt: true
        valueName: "request"
        file: "PermissionSheet.qml"
    }
    SheetSlot {
        dialogName: "askUserSheetDialog"
        host: sheets.host
        kind: RootViewModel.AskUser
        prompt: true
        valueName: "prompt"
        file: "AskUserSheet.qml"
    }
    SheetSlot {
        dialogName: "terminalToolsSheetDialog"
        host: sheets.host
        kind: RootViewModel.TerminalTools
        prompt: true
        valueName: "request"
        file: "EnableTerminalToolsSheet.qml"
    }
    SheetSlot {
        dialogName: "authSheetDialog"
        host: sheets.host
        kind: RootViewModel.Auth
        minimumWidth: 480
        minimumHeight: 520
        file: "AuthSheet.qml"
    }
    SheetSlot {
        dialogName: "workspaceAccessSheetDialog"
        host: sheets.host
        kind: RootViewModel.WorkspaceAccess
        minimumWidth: 520
        minimumHeight: 420
        file: "WorkspaceAccessSheet.qml"
    }
    SheetSlot {
        dialogName: "creditsSheetDialog"
        host: sheets.host
        kind: RootViewModel.Credits
        file: "CreditsUsageSheet.qml"
    }
    SheetSlot {
        dialogName: "rewindSheetDialog"
        host: sheets.host
        kind: RootViewModel.Rewind
        file: "RewindSheet.qml"
    }
    SheetSlot {
        dialogName: "extensionsSheetDialog"
        host: sheets.host
        kind: RootViewModel.Extensions
        file: "ExtensionsSheet.qml"
        // The MCP tab first.
        sheetProperties: ({ initialTab: 0 })
    }
    SheetSlot {
        dialogName: "workflowsSheetDialog"
        host: sheets.host
        kind: RootViewModel.Workflows
        file: "WorkflowsSheet.qml"
    }
}
