pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Shared
import Kestrune.Inspector

// The inspector's "Workflow Rules" section: the summary card, one row per rules file the agent
// loads (opening it in the rules-file editor), and the Global / Project / Reload actions. The host
// gives it the shown session, its folder and whether the inspector is on screen.
Column {
    id: section

    // The shown snapshot's session id and workspace folder; empty without them.
    property string sessionId
    property string workspacePath
    property bool active: true
    // The section's own header and footer, for a host that does not draw them.
    property bool showsHeader: true
    readonly property RulesSectionModel model: rules

    spacing: 6

    component LinkAction: AbstractButton {
        id: link
        property string symbol
        property bool iconOnly: false
        property color tint: Theme.accent
        padding: 0
        implicitWidth: link.implicitContentWidth
        implicitHeight: 20
        Accessible.name: link.text
        // Focused by the keyboard, a ring around the link.
        background: Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            visible: link.visualFocus
        }
        contentItem: Row {
            spacing: 4
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                sourceSize.width: 24
                sourceSize.height: 24
                source: Symbol.url(link.symbol, link.tint)
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: !link.iconOnly
                text: link.text
                font: Theme.caption
                color: link.tint
            }
        }
    }

    RulesSectionModel {
        id: rules
        app: AppModel
        sessionId: section.sessionId
        workspacePath: section.workspacePath
        active: section.active
    }

    Label {
        visible: section.showsHeader
        text: "Workflow Rules"
        font.family: Theme.caption.family
        font.pointSize: Theme.caption.pointSize
        font.weight: Font.DemiBold
        color: Theme.secondary
    }

    Label {
        objectName: "rulesEmptyText"
        visible: rules.files.length === 0
        width: section.width
        text: "No AGENTS.md yet — add global or project rules."
        font: Theme.body
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    RulesSummaryCard {
        objectName: "rulesSummaryCard"
        visible: rules.files.length > 0
        width: section.width
        expanded: rules.summary.expanded
        teaser: rules.teaser
        fullText: rules.summary.text
        isStreaming: rules.summary.streaming
        isStale: rules.summary.isStale
        errorMessage: rules.summary.error
        onToggleRequested: rules.summary.expanded = !rules.summary.expanded
        onRefreshRequested: rules.refreshSummary()
    }

    // However many rules files a folder holds, only the rows in view are made.
    RowsInView {
        id: fileRows
        objectName: "rulesFileRows"
        width: section.width
        spacing: section.spacing
        model: rules.files

        delegate: Item {
            id: row
            objectName: "rulesFileRow"

            required property var modelData
            required property int index

            width: fileRows.rowWidth
            implicitHeight: rowContent.implicitHeight + 8

            Accessible.role: Accessible.Button
            Accessible.name: row.modelData.displayName
            // Tab reaches it; Space and Return open it as a click does.
            activeFocusOnTab: true
            Keys.onSpacePressed: rules.openFile(row.index)
            Keys.onReturnPressed: rules.openFile(row.index)
            Keys.onEnterPressed: rules.openFile(row.index)

            TapHandler {
                onTapped: rules.openFile(row.index)
            }
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
                visible: row.activeFocus
            }

            Row {
                id: rowContent
                y: 4
                width: row.width
                spacing: 8

                Image {
                    y: 2
                    width: 14
                    height: 14
                    sourceSize.width: 28
                    sourceSize.height: 28
                    source: Symbol.url(row.modelData.isGlobal ? "globe" : "folder.fill", Theme.accent)
                }
                Column {
                    width: rowContent.width - 22
                    spacing: 2
                    Label {
                        width: parent.width
                        text: row.modelData.displayName
                        font: Theme.body
                        color: Theme.primary
                        elide: Text.ElideRight
                    }
                    Label {
                        width: parent.width
                        text: row.modelData.preview
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    Row {
        id: actions
        width: section.width
        spacing: 12

        LinkAction {
            id: globalAction
            objectName: "globalRulesButton"
            text: "Global"
            symbol: "globe"
            onClicked: rules.openGlobal()
        }
        LinkAction {
            id: projectAction
            objectName: "projectRulesButton"
            text: "Project"
            symbol: "doc.badge.plus"
            onClicked: rules.openProject()
        }
        Item {
            width: Math.max(0, actions.width - globalAction.width - projectAction.width - reloadAction.width
                            - 3 * actions.spacing)
            height: 1
        }
        LinkAction {
            id: reloadAction
            objectName: "reloadRulesButton"
            text: "Reload"
            symbol: "arrow.clockwise"
            iconOnly: true
            tint: Theme.secondary
            onClicked: rules.reload()
            HoverTip {
                text: "Reload"
            }
        }
    }

    Label {
        visible: section.showsHeader
        width: section.width
        text: "Like Claude’s CLAUDE.md — Zori loads AGENTS.md into every turn. Summary is plain English for you; rules file stays source of truth."
        font: Theme.caption2
        color: Theme.tertiary
        wrapMode: Text.Wrap
    }

    Connections {
        target: rules
        function onEditorChanged() {
            if (rules.editorOpen) {
                // Built anew for every file, with the file as it was read.
                editorSheet.setSource("qrc:/qt/qml/Kestrune/Sheets/AgentsFileEditorSheet.qml", {
                    title: rules.editorTitle,
                    path: rules.editorPath,
                    isGlobal: rules.editorIsGlobal,
                    body: rules.editorBody
                });
                editor.open();
            } else {
                editor.close();
            }
        }
    }

    // The rules-file editor in the appearance's scheme.
    Dialog {
        id: editor
        objectName: "agentsFileEditorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        // Never past the window's edges: the sheet's body gives way inside.
        width: Math.min(implicitWidth, parent ? parent.width - 8 : Infinity)
        height: Math.min(implicitHeight, parent ? parent.height - 8 : Infinity)
        background: Item {}
        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25)
        }
        palette.window: Theme.window
        palette.windowText: Theme.primary
        palette.base: Theme.window
        palette.text: Theme.primary
        palette.button: Theme.window
        palette.buttonText: Theme.primary
        palette.highlight: Theme.accent
        onClosed: {
            editorSheet.source = "";
            rules.closeEditor();
        }

        Loader {
            id: editorSheet
            anchors.fill: parent
            focus: true
        }
        Connections {
            target: editorSheet.item
            ignoreUnknownSignals: true
            function onFinished() {
                editor.close();
            }
            function onSaved(path: string) {
                rules.editorSaved(path);
            }
        }
    }
}
