import QtQuick
import QtQuick.Controls
import Kestrune.Sheets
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

    SheetDialog {
        objectName: "permissionSheetDialog"
        z: 1
        host: sheets.host
        kind: RootViewModel.Permission
        valueName: "request"
        sheet: Component {
            PermissionSheet {}
        }
    }
    SheetDialog {
        objectName: "askUserSheetDialog"
        z: 1
        host: sheets.host
        kind: RootViewModel.AskUser
        valueName: "prompt"
        sheet: Component {
            AskUserSheet {}
        }
    }
    SheetDialog {
        objectName: "terminalToolsSheetDialog"
        z: 1
        host: sheets.host
        kind: RootViewModel.TerminalTools
        valueName: "request"
        sheet: Component {
            EnableTerminalToolsSheet {}
        }
    }
    SheetDialog {
        objectName: "authSheetDialog"
        host: sheets.host
        kind: RootViewModel.Auth
        minimumWidth: 480
        minimumHeight: 520
        sheet: Component {
            AuthSheet {}
        }
    }
    SheetDialog {
        objectName: "workspaceAccessSheetDialog"
        host: sheets.host
        kind: RootViewModel.WorkspaceAccess
        minimumWidth: 520
        minimumHeight: 420
        sheet: Component {
            WorkspaceAccessSheet {}
        }
    }
    SheetDialog {
        objectName: "creditsSheetDialog"
        host: sheets.host
        kind: RootViewModel.Credits
        sheet: Component {
            CreditsUsageSheet {}
        }
    }
    SheetDialog {
        objectName: "rewindSheetDialog"
        host: sheets.host
        kind: RootViewModel.Rewind
        sheet: Component {
            RewindSheet {}
        }
    }
    SheetDialog {
        objectName: "extensionsSheetDialog"
        host: sheets.host
        kind: RootViewModel.Extensions
        sheet: Component {
            // The MCP tab first.
            ExtensionsSheet {
                initialTab: 0
            }
        }
    }
    SheetDialog {
        objectName: "workflowsSheetDialog"
        host: sheets.host
        kind: RootViewModel.Workflows
        sheet: Component {
            WorkflowsSheet {}
        }
    }
}
