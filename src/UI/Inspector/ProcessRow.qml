pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// One background shell, monitor or subagent: its status icon, title and lines, status pill and stop
// control, and below it the report while it is shown. Subagent style is a little tighter.
Column {
    id: row

    required property string targetId
    required property string symbol
    required property string title
    required property string statusLabel
    required property string statusTone
    required property string detail
    required property int detailLineLimit
    required property string report
    required property bool reportIsFailure
    required property string sessionTitle
    required property bool isLive
    required property bool subagentStyle
    required property bool expandable
    required property bool reportShown
    required property bool stoppable
    required property string titleTooltip
    required property string stopTooltip
    required property string liveLine
    required property bool showsNoReport

    signal toggleRequested(string processId)
    signal killRequested(string processId)

    readonly property color tone: {
        switch (row.statusTone) {
        case "accent": return Theme.accent;
        case "green": return Theme.green;
        case "red": return Theme.red;
        case "orange": return Theme.orange;
        default: return Theme.secondary;
        }
    }

    spacing: 6
    topPadding: row.subagentStyle ? 1 : 2
    bottomPadding: row.subagentStyle ? 1 : 2

    RowLayout {
        width: row.width
        spacing: row.subagentStyle ? 8 : 10

        Rectangle {
            objectName: "processIcon"
            readonly property int side: row.subagentStyle ? 18 : 22
            Layout.alignment: Qt.AlignTop
            implicitWidth: side
            implicitHeight: side
            radius: side / 2
            color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.18)
            Image {
                anchors.centerIn: parent
                width: row.subagentStyle ? 10 : 12
                height: width
                sourceSize.width: 2 * width
                sourceSize.height: 2 * height
                source: Symbol.url(row.symbol, row.tone)
            }
        }

        AbstractButton {
            id: titleButton
            objectName: "processTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            implicitHeight: implicitContentHeight
            padding: 0
            Accessible.name: row.title
            Accessible.description: row.titleTooltip
            onClicked: {
                if (row.expandable)
                    row.toggleRequested(row.targetId);
            }

            contentItem: Column {
                spacing: 2

                Row {
                    spacing: 4
                    width: titleButton.availableWidth
                    Text {
                        objectName: "processTitleText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, titleButton.availableWidth - (row.expandable ? 12 : 0))
                        text: row.title
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Image {
                        objectName: "processChevron"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.expandable
                        width: 8
                        height: 8
                        sourceSize.width: 16
                        sourceSize.height: 16
                        source: Symbol.url(row.reportShown ? "chevron.down" : "chevron.right", Theme.tertiary)
                    }
                }
                Text {
                    objectName: "processSessionTitle"
                    visible: row.sessionTitle !== ""
                    width: titleButton.availableWidth
                    text: row.sessionTitle
                    font: Theme.caption2
                    color: Theme.tertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "processDetail"
                    visible: row.detail !== ""
                    width: titleButton.availableWidth
                    text: row.detail
                    font: Theme.caption2
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: row.detailLineLimit
                }
            }

            HoverTip { text: row.titleTooltip }
            background: FocusRing {
                visible: titleButton.visualFocus
            }
        }

        Rectangle {
            objectName: "statusPill"
            Layout.alignment: Qt.AlignTop
            implicitWidth: pillText.implicitWidth + 16
            implicitHeight: pillText.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.12)
            Text {
                id: pillText
                objectName: "statusPillText"
                anchors.centerIn: parent
                text: row.statusLabel
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: row.tone
            }
        }

        AbstractButton {
            id: stopButton
            objectName: "stopButton"
            visible: row.stoppable
            Layout.alignment: Qt.AlignTop
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
            Accessible.name: row.stopTooltip
            onClicked: row.killRequested(row.targetId)
            contentItem: Image {
                sourceSize.width: 32
                sourceSize.height: 32
                source: Symbol.url("xmark.circle.fill", Theme.secondary)
                opacity: stopButton.hovered ? 1 : 0.8
            }
            HoverTip { text: row.stopTooltip }
            background: FocusRing {
                visible: stopButton.visualFocus
            }
        }
    }

    Column {
        objectName: "reportBlock"
        visible: row.reportShown
        width: row.width
        leftPadding: row.subagentStyle ? 26 : 32
        bottomPadding: 2
        spacing: 4

        Row {
            visible: row.isLive
            spacing: 6
            SteppedSpinner {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 14
                implicitHeight: 14
                running: parent.visible
            }
            Text {
                objectName: "liveLine"
                anchors.verticalCenter: parent.verticalCenter
                text: row.liveLine
                font: Theme.caption2
                color: Theme.secondary
            }
        }
        TextEdit {
            objectName: "reportText"
            visible: row.report !== ""
            width: parent.width - parent.leftPadding
            text: row.report
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.caption2
            color: row.reportIsFailure ? Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.9) : Theme.secondary
            selectionColor: Theme.focusRing
        }
        Text {
            objectName: "noReportText"
            visible: row.showsNoReport
            width: parent.width - parent.leftPadding
            text: "No report captured. Parent should call get_task_output with this id."
            font: Theme.caption2
            color: Theme.tertiary
            wrapMode: Text.Wrap
        }
    }
}
