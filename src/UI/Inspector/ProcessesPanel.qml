pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Kestrune.Shared
import Kestrune.Inspector

// The processes section: background shells, monitors and subagents with their status, reports and
// stop controls; work of several chats is grouped per chat. The host gives the items (the rows of
// `sources`, in its order), the open chat, and which of its two actions it offers.
Column {
    id: panel
    objectName: "processesPanel"

    // `ProcessListModel`s whose rows, one list after the other, are the items; the inspector passes
    // its sorted list, or the app model's `processItems` and `subagentItems`.
    property var sources: []
    // The chat open in the window; empty for none.
    property string selectedSessionId
    // Without them: no stop buttons; group titles cannot be pressed.
    property bool canKill: false
    property bool canOpenSession: false
    readonly property ProcessesPanelModel model: ProcessesPanelModel {
        sources: panel.sources
        selectedSessionId: panel.selectedSessionId
        canKill: panel.canKill
        canOpenSession: panel.canOpenSession
        onKillRequested: processId => panel.killRequested(processId)
        onOpenSessionRequested: sessionId => panel.openSessionRequested(sessionId)
    }

    signal killRequested(string processId)
    signal openSessionRequested(string sessionId)

    spacing: 4

    Row {
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Processes"
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
            Accessible.role: Accessible.Heading
        }
        Text {
            objectName: "processesCount"
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.model.hasItems
            text: panel.model.headerCountText
            font: Theme.caption
            color: Theme.tertiary
            Accessible.name: panel.model.headerCountAccessibleName
        }
    }

    Text {
        objectName: "processesEmpty"
        visible: !panel.model.hasItems
        width: panel.width
        text: "No background shells, monitors, or subagents"
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    // However many processes and subagents a session starts, only the rows in view are made.
    RowsInView {
        id: processRows
        objectName: "processRows"
        width: panel.width
        spacing: panel.spacing
        model: panel.model
        delegate: DelegateChooser {
            role: "rowKind"

            DelegateChoice {
                roleValue: "groupHeader"
                ProcessGroupHeader {
                    width: processRows.rowWidth
                    onOpenRequested: sessionId => panel.model.openSession(sessionId)
                }
            }
            DelegateChoice {
                roleValue: "subagentHeader"
                Item {
                    id: subHeader
                    objectName: "subagentHeader"
                    required property string title
                    required property bool showsHideFinished
                    required property string hideFinishedText
                    width: processRows.rowWidth
                    implicitHeight: Math.max(summary.implicitHeight, hideButton.visible ? hideButton.implicitHeight : 0) + 4
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        sourceSize.width: 24
                        sourceSize.height: 24
                        source: Symbol.url("person.2", Theme.secondary)
                    }
                    Text {
                        id: summary
                        objectName: "subagentSummary"
                        x: 18
                        anchors.verticalCenter: parent.verticalCenter
                        text: subHeader.title
                        font.family: Theme.caption2.family
                        font.pixelSize: Theme.caption2.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                    }
                    AbstractButton {
                        id: hideButton
                        objectName: "hideFinishedButton"
                        implicitWidth: implicitContentWidth
                        implicitHeight: implicitContentHeight
                        visible: subHeader.showsHideFinished
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 0
                        onClicked: panel.model.toggleShowFinishedSubagents()
                        contentItem: Text {
                            text: subHeader.hideFinishedText
                            font.family: Theme.caption2.family
                            font.pixelSize: Theme.caption2.pixelSize
                            font.weight: Font.Medium
                            color: hideButton.hovered ? Theme.secondary : Theme.tertiary
                        }
                        background: FocusRing {
                            visible: hideButton.visualFocus
                        }
                    }
                }
            }
            DelegateChoice {
                roleValue: "process"
                ProcessRow {
                    width: processRows.rowWidth
                    onToggleRequested: processId => panel.model.toggleExpanded(processId)
                    onKillRequested: processId => panel.model.kill(processId)
                }
            }
            DelegateChoice {
                roleValue: "summary"
                Text {
                    id: finishedLine
                    objectName: "finishedSummary"
                    required property string title
                    width: processRows.rowWidth
                    leftPadding: 32
                    topPadding: 2
                    bottomPadding: 2
                    text: finishedLine.title
                    font: Theme.caption2
                    color: Theme.tertiary
                }
            }
        }
    }
}
