pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared

// A plain card of a folded run of tool calls, with the row contract's properties: its summary line,
// and its members' titles once unfolded.
Item {
    id: group

    required property var model
    required property string groupLabel
    required property bool groupRunning
    required property bool groupFailed
    required property var members
    required property bool expanded

    implicitHeight: column.height
    height: implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 2

        Text {
            width: parent.width
            text: (group.expanded ? "▾ " : "▸ ") + group.groupLabel
            font: Theme.captionFont(group.ChatText.size)
            color: group.groupFailed ? Theme.red : group.groupRunning ? Theme.accent : Theme.secondary
            elide: Text.ElideRight

            TapHandler {
                onTapped: group.model.expanded = !group.expanded
            }
        }
        Repeater {
            model: group.expanded ? group.members : null
            delegate: Text {
                required property string title
                leftPadding: 14
                text: title
                font: Theme.captionFont(group.ChatText.size)
                color: Theme.tertiary
            }
        }
    }
}
