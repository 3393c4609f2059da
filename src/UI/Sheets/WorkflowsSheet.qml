pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The workflows sheet: the catalogue with a "Run" per workflow, and the runs with their phase and a
// "Stop" while one runs, as `WorkflowsSheetModel` reads them every 1.5 s while the sheet is shown.
// Return and Escape are "Done"; Tab reaches every button and Space presses it; the frame scrolls a
// focused button into view.
SheetFrame {
    id: sheet
    objectName: "workflowsSheet"

    property QtObject app: AppModel
    readonly property WorkflowsSheetModel model: WorkflowsSheetModel {
        app: sheet.app
    }

    // A row's fill: stronger in the dark scheme.
    readonly property color rowFill: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                             Theme.dark ? 0.10 : 0.05)

    function toneColor(tone: string): color {
        return tone === "accent" ? Theme.accent : tone === "orange" ? Theme.orange
            : tone === "green" ? Theme.green : tone === "red" ? Theme.red : Theme.secondary
    }

    component SectionLabel: Text {
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        color: Theme.secondary
    }

    acceptable: true
    cancellable: true
    closesWithCtrlW: true
    spacing: 0
    minimumWidth: 480
    minimumHeight: 420
    implicitWidth: 560
    implicitHeight: 600
    onAccepted: sheet.finished()
    onCancelled: sheet.finished()
    Component.onCompleted: sheet.model.start()
    Component.onDestruction: sheet.model.stop()

    // Header.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.bottomMargin: 16

        Image {
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            sourceSize.width: 52
            sourceSize.height: 52
            source: Symbol.url("arrow.triangle.branch", Theme.accent)
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: "Workflows"
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                text: "Goals · deep research · project scripts"
                font: Theme.callout
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        SheetButton {
            objectName: "doneButton"
            text: "Done"
            prominent: true
            onClicked: sheet.finished()
        }
    }

    Flickable {
        id: list
        objectName: "workflowsList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 8
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: column
            width: list.width - 12
            spacing: 16

            SectionLabel {
                text: "Catalog"
            }
            // However many workflows the catalog and the runs hold, each list makes only the rows
            // in view, scrolling within at most the sheet's height.
            RowsInView {
                id: definitions
                objectName: "definitionRows"
                Layout.fillWidth: true
                Layout.preferredHeight: definitions.implicitHeight
                maximumLength: list.height
                spacing: column.spacing
                model: sheet.model.definitions
                delegate: Rectangle {
                    id: definition
                    objectName: "definitionRow"
                    required property string name
                    required property string summary
                    width: definitions.rowWidth
                    implicitHeight: definitionRow.implicitHeight + 24
                    radius: 12
                    color: sheet.rowFill

                    RowLayout {
                        id: definitionRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10
                        ColumnLayout {
                            spacing: 3
                            Layout.fillWidth: true
                            Text {
                                text: definition.name
                                font.family: Theme.callout.family
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.DemiBold
                                color: Theme.primary
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Text {
                                visible: text !== ""
                                text: definition.summary
                                font: Theme.caption
                                color: Theme.secondary
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        SheetButton {
                            objectName: "runButton:" + definition.name
                            text: "Run"
                            Accessible.name: "Run " + definition.name
                            onClicked: sheet.model.runWorkflow(definition.name)
                        }
                    }
                }
            }

            SectionLabel {
                text: "Active & recent"
                Layout.topMargin: 4
            }
            Flow {
                objectName: "runsEmptyText"
                visible: !sheet.model.hasRuns
                spacing: 0
                Layout.fillWidth: true
                Text {
                    text: "No runs yet — launch from the catalog or "
                    font: Theme.caption
                    color: Theme.secondary
                }
                Rectangle {
                    implicitWidth: code.implicitWidth + 8
                    implicitHeight: code.implicitHeight + 2
                    radius: 4
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.14 : 0.08)
                    Text {
                        id: code
                        anchors.centerIn: parent
                        text: "/workflow"
                        font: Theme.captionMono
                        color: Theme.primary
                    }
                }
                Text {
                    text: "."
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
            RowsInView {
                id: runs
                objectName: "runRows"
                Layout.fillWidth: true
                Layout.preferredHeight: runs.implicitHeight
                maximumLength: list.height
                spacing: column.spacing
                model: sheet.model.runs
                delegate: Rectangle {
                    id: run
                    objectName: "runRow"
                    required property string runId
                    required property string name
                    required property string progress
                    required property string phase
                    required property string tone
                    required property bool stoppable
                    width: runs.rowWidth
                    implicitHeight: runRow.implicitHeight + 24
                    radius: 12
                    color: sheet.rowFill

                    RowLayout {
                        id: runRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                text: run.name
                                font.family: Theme.callout.family
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.DemiBold
                                color: Theme.primary
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Text {
                                text: run.progress
                                font: Theme.caption2
                                color: Theme.secondary
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        Text {
                            objectName: "phaseText"
                            text: run.phase
                            font.family: Theme.caption2.family
                            font.pixelSize: Theme.caption2.pixelSize
                            font.weight: Font.DemiBold
                            color: sheet.toneColor(run.tone)
                        }
                        SheetButton {
                            objectName: "stopButton"
                            visible: run.stoppable
                            text: "Stop"
                            Accessible.name: "Stop " + run.name
                            onClicked: sheet.model.stopRun(run.runId)
                        }
                    }
                }
            }
        }
    }
}
