pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// A folded run of finished tool calls and subagent runs as one line ("Read 3 files, Searched 2
// patterns"); a click unfolds its members, each an ordinary card that offers no rewind.
CenteredColumn {
    id: group

    required property var model
    required property string groupLabel
    required property bool groupRunning
    required property bool groupFailed
    required property var members
    required property bool expanded

    Column {
        width: parent.width
        spacing: 2
        Accessible.name: group.groupLabel

        Item {
            width: parent.width
            height: line.height + 2

            Row {
                id: line
                y: 1
                spacing: 8

                StatusMark {
                    objectName: "groupMark"
                    y: Math.max(0, (label.height - height) / 2)
                    colour: group.groupFailed ? Theme.red : group.groupRunning ? Theme.accent : Theme.green
                    pulsing: group.groupRunning
                }
                Text {
                    id: label
                    objectName: "groupLabel"
                    text: group.groupLabel
                    font: CardActions.weighted(Theme.secondaryFont(ChatText.size), Font.DemiBold)
                    color: group.groupFailed ? Theme.red : Theme.primary
                }
                Text {
                    objectName: "groupFailed"
                    visible: group.groupFailed
                    text: "· failed"
                    font: Theme.secondaryFont(ChatText.size)
                    color: Theme.red
                }
            }

            MouseArea {
                objectName: "groupLine"
                anchors.fill: parent
                onClicked: group.model.expanded = !group.expanded
                // A quick second click is a click too, not a double click the line ignores.
                onDoubleClicked: group.model.expanded = !group.expanded
            }
        }

        Column {
            objectName: "groupMembers"
            x: 4
            width: parent.width - 4
            spacing: 3
            visible: group.expanded

            Repeater {
                model: group.expanded ? group.members : null
                delegate: ScrollbackCard {
                    width: parent ? parent.width : 0
                    inGroup: true
                }
            }
        }
    }
}
