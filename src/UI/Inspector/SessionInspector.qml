pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Inspector

// The inspector column beside the shown session: the session with its context meter, the workspace,
// the workflow rules, the prompt queue, the processes, the todos and the preferences; "No Session"
// when nothing is shown. The rules section, the queue panel and the processes panel stand in the
// slots named after them; `inspector` tells the rules section when to list, reset or stop.
Item {
    id: column
    objectName: "sessionInspector"

    property AppModel app: AppModel
    readonly property InspectorViewModel inspector: InspectorViewModel {
        app: column.app
    }
    readonly property InspectorPreferences preferences: InspectorPreferences {
        app: column.app
    }

    implicitWidth: 320

    Component.onCompleted: {
        if (column.visible)
            column.inspector.appeared();
    }
    Component.onDestruction: column.inspector.disappeared()
    onVisibleChanged: {
        if (column.visible)
            column.inspector.appeared();
        else
            column.inspector.disappeared();
    }

    ColumnLayout {
        objectName: "noSession"
        visible: !column.inspector.present
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 260)
        spacing: 8

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            sourceSize.width: 68
            sourceSize.height: 68
            source: Symbol.url("sidebar.trailing", Theme.secondary)
        }
        Label {
            text: "No Session"
            font.family: Theme.title3.family
            font.pointSize: Theme.title3.pointSize
            font.weight: Font.DemiBold
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Select a session to see its context."
            font: Theme.callout
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Flickable {
        id: form
        objectName: "inspectorForm"
        visible: column.inspector.present
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: sections
            x: 14
            y: 16
            width: form.width - 28
            spacing: 18

            InspectorSection {
                objectName: "sessionSection"
                header: "Session"
                Layout.fillWidth: true

                InspectorContextMeter {
                    used: column.inspector.contextUsed
                    modelId: column.inspector.modelId
                }
                InspectorRow {
                    objectName: "modelRow"
                    label: "Model"
                    value: column.inspector.modelText
                }
                InspectorRow {
                    objectName: "messagesRow"
                    label: "Messages"
                    value: String(column.inspector.messageCount)
                }
                InspectorRow {
                    objectName: "modeRow"
                    label: "Mode"
                    value: column.inspector.modeLabel
                }
                InspectorRow {
                    objectName: "planRow"
                    visible: column.inspector.planActive
                    label: "Plan"
                    value: "Active · edits blocked"
                }
                InspectorRow {
                    objectName: "permissionRow"
                    label: "Permission"
                    value: column.inspector.permissionLabel
                }
            }

            InspectorSection {
                objectName: "workspaceSection"
                header: "Workspace"
                Layout.fillWidth: true

                AbstractButton {
                    id: folderButton
                    objectName: "workspaceFolderButton"
                    Layout.fillWidth: true
                    padding: 0
                    hoverEnabled: true
                    Accessible.name: "Open in File Manager — " + column.inspector.shortWorkspacePath
                    onClicked: column.inspector.revealInFinder(column.inspector.workspacePath)

                    background: Rectangle {
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 4
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.focusRing
                        visible: folderButton.visualFocus
                    }

                    contentItem: RowLayout {
                        spacing: 8
                        Image {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            sourceSize.width: 32
                            sourceSize.height: 32
                            source: column.inspector.workspaceMissing
                                ? Symbol.url("exclamationmark.triangle.fill", Theme.orange)
                                : Symbol.url("folder.fill", Theme.accent)
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label {
                                objectName: "workspacePathLabel"
                                text: column.inspector.shortWorkspacePath
                                font: Theme.captionMono
                                color: Theme.primary
                                wrapMode: Text.WrapAnywhere
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "workspaceMissingNote"
                                visible: column.inspector.workspaceMissing
                                text: "Folder not found: it was moved or deleted. Commands and edits cannot run until it is back."
                                font: Theme.caption2
                                color: Theme.orange
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    HoverTip {
                        text: "Open in File Manager — " + column.inspector.shortWorkspacePath
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    InspectorTextButton {
                        objectName: "copyPathButton"
                        text: "Copy Path"
                        onClicked: column.inspector.copyToPasteboard(column.inspector.shortWorkspacePath)
                    }
                    InspectorTextButton {
                        objectName: "revealPathButton"
                        text: "Show in File Manager"
                        onClicked: column.inspector.revealInFinder(column.inspector.workspacePath)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            InspectorSection {
                objectName: "workflowRulesSection"
                header: "Workflow Rules"
                footer: "Like Claude’s CLAUDE.md — Zori loads AGENTS.md into every turn. Summary is plain English for you; rules file stays source of truth."
                Layout.fillWidth: true

                // The rules files of the shown session's folder and their summary.
                RulesSection {
                    objectName: "rulesSectionSlot"
                    sessionId: column.inspector.sessionId
                    workspacePath: column.inspector.workspacePath
                    active: column.inspector.onScreen
                    showsHeader: false
                    Layout.fillWidth: true
                }
            }

            // The prompt queue: `column.inspector.queuedPrompts`, with sendNow, removeQueuedPrompt
            // and clearQueue of `column.inspector`.
            QueueInspectorPanel {
                items: column.inspector.queuedPrompts
                canSendNow: true
                canRemove: true
                canClear: true
                onSendNowRequested: queuedId => column.inspector.sendNow(queuedId)
                onRemoveRequested: queuedId => column.inspector.removeQueuedPrompt(queuedId)
                onClearRequested: column.inspector.clearQueue()
                Layout.fillWidth: true
            }

            // The processes: `column.inspector.sortedProcesses`, `column.inspector.sessionId`, with
            // stopProcess and openSession of `column.inspector`.
            ProcessesPanel {
                sources: [column.inspector.sortedProcesses]
                selectedSessionId: column.inspector.sessionId
                canKill: true
                canOpenSession: true
                onKillRequested: processId => column.inspector.stopProcess(processId)
                onOpenSessionRequested: sessionId => column.inspector.openSession(sessionId)
                Layout.fillWidth: true
            }

            InspectorSection {
                objectName: "todosSection"
                header: "Todos"
                Layout.fillWidth: true

                Label {
                    objectName: "noTodos"
                    visible: todoRows.count === 0
                    text: "No todos yet"
                    font: Theme.callout
                    color: Theme.secondary
                }

                // However many todos a session writes, only the rows in view are made.
                RowsInView {
                    id: todoRows
                    objectName: "todoRows"
                    visible: todoRows.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: todoRows.implicitHeight
                    model: column.inspector.todos
                    spacing: 8

                    delegate: RowLayout {
                        id: todo
                        // The roles id, content and status.
                        required property var model
                        readonly property var row: column.inspector.todoRow(todo.model.id, todo.model.content,
                                                                            todo.model.status)
                        readonly property color tint: todo.row.colour === "accent" ? Theme.accent
                            : todo.row.colour === "green" ? Theme.green
                            : todo.row.colour === "gray" ? Theme.tertiary : Theme.secondary

                        objectName: "todoRow"
                        width: todoRows.rowWidth
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: todo.row.title

                        Image {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            Layout.preferredWidth: 15
                            Layout.preferredHeight: 15
                            sourceSize.width: 30
                            sourceSize.height: 30
                            source: Symbol.url(todo.row.symbol, todo.tint)
                        }
                        Label {
                            text: todo.row.title
                            textFormat: Text.PlainText
                            font: Theme.callout
                            color: Theme.primary
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            InspectorPreferencesSection {
                preferences: column.preferences
                Layout.fillWidth: true
            }
        }
    }
}
