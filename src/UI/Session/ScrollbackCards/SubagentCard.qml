pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// One subagent run as a line (status mark, agent, status word, task, live activity, chevron); a click
// unfolds its live activity and its report.
Column {
    id: subagent

    required property CardEntry entry
    required property string owner
    required property bool expanded
    readonly property color statusColour: {
        switch (subagent.entry.subagentColour) {
        case "red": return Theme.red;
        case "orange": return Theme.orange;
        case "green": return Theme.green;
        case "accent": return Theme.accent;
        }
        return Theme.secondary;
    }
    readonly property font lineFont: Theme.captionFont(ChatText.size)
    readonly property font noteFont: Theme.miniFont(ChatText.size)

    signal toggled()

    spacing: 4
    bottomPadding: detail.count > 0 ? 4 : 0
    Accessible.name: subagent.entry.subagentAgentLabel + " " + subagent.entry.subagentStatusWord + " " + subagent.entry.title

    Item {
        width: subagent.width
        height: line.height

        Row {
            id: line
            width: subagent.width
            spacing: 6

            StatusMark {
                objectName: "subagentMark"
                y: Math.max(0, (label.height - height) / 2)
                colour: subagent.statusColour
                pulsing: subagent.entry.isStreaming
            }
            Text {
                id: label
                objectName: "agentLabel"
                text: subagent.entry.subagentAgentLabel
                font: CardActions.weighted(subagent.lineFont, Font.Bold)
                color: subagent.statusColour
            }
            Text {
                id: word
                objectName: "statusWord"
                text: subagent.entry.subagentStatusWord
                font: CardActions.weighted(subagent.lineFont, Font.DemiBold)
                color: Theme.secondary
            }
            Text {
                id: task
                objectName: "taskLine"
                width: Math.min(implicitWidth, Math.max(0, line.width - x - chevron.width - 6))
                text: subagent.entry.subagentTaskLine
                font: subagent.lineFont
                color: Theme.secondary
                elide: Text.ElideRight
            }
            Text {
                objectName: "activitySuffix"
                visible: subagent.entry.subagentActivitySuffix !== ""
                width: Math.min(implicitWidth, Math.max(0, line.width - x - chevron.width - 6))
                text: subagent.entry.subagentActivitySuffix
                font: subagent.lineFont
                color: Theme.tertiary
                elide: Text.ElideRight
            }
        }

        Image {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            sourceSize.width: 18
            sourceSize.height: 18
            source: Symbol.url(subagent.expanded ? "chevron.down" : "chevron.right", Theme.tertiary)
        }

        MouseArea {
            objectName: "subagentLine"
            anchors.fill: parent
            onClicked: subagent.toggled()
            // A quick second click is a click too, not a double click the line ignores.
            onDoubleClicked: subagent.toggled()
        }

        HoverTip {
            text: subagent.expanded ? "Collapse subagent report" : "Expand subagent report / live activity"
        }
    }

    Repeater {
        id: detail
        model: subagent.expanded ? 1 : 0
        // The card's entry goes before this delegate when the list takes the card down: read it
        // null-safe.
        delegate: Column {
            objectName: "subagentDetail"
            x: 18
            width: subagent.width - 18
            spacing: 6

            WaitingRow {
                visible: subagent.entry?.hasLiveActivity ?? false
                spacing: 6
                text: subagent.entry?.subagentLiveActivity ?? ""
                font: subagent.lineFont
            }

            Repeater {
                model: (subagent.entry?.body ?? "") !== "" && subagent.entry.bodyLooksLikeMarkdown ? 1 : 0
                delegate: CardMarkdownView {
                    width: subagent.width - 18
                    owner: subagent.owner
                    source: subagent.entry?.body ?? ""
                    muted: true
                }
            }

            Repeater {
                model: (subagent.entry?.body ?? "") !== "" && !subagent.entry.bodyLooksLikeMarkdown ? 1 : 0
                delegate: TextEdit {
                    objectName: "report"
                    width: subagent.width - 18
                    text: subagent.entry?.body ?? ""
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: subagent.lineFont
                    color: subagent.entry?.subagentReportFailed ? Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.9) : Theme.secondary
                    selectionColor: Theme.accent
                }
            }

            Text {
                objectName: "detailNote"
                width: subagent.width - 18
                visible: (subagent.entry?.subagentDetailNote ?? "") !== ""
                text: subagent.entry?.subagentDetailNote ?? ""
                wrapMode: Text.Wrap
                font: subagent.noteFont
                color: Theme.tertiary
            }
        }
    }
}
