import QtQuick
import Kestrune.Sheets
import Kestrune.Shell

// The app-wide sheets of the window root: the agent's prompts first, then the others in this order.
// A prompt shows over a sheet the user opened, whichever opened first.
Item {
    id: sheets

    required property RootViewModel host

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
