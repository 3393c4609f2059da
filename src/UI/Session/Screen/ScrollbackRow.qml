pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Session

// One row of the scrollback: the space above its card, then the card of an entry or of a group.
// A user prompt's row tells the screen where its card's top edge lies in the content.
Item {
    id: row
    objectName: "scrollbackRow"

    required property var model
    required property int index
    required property string itemId
    required property bool isGroup
    required property int spacingBefore
    required property string kind
    property SessionScreenModel screen

    function reportPosition() {
        const list = row.ListView.view;
        if (row.kind === "user" && !row.isGroup && list && row.screen) {
            row.screen.reportPromptPosition(row.itemId, row.y + row.spacingBefore - list.originY + list.topMargin);
        }
    }

    height: row.spacingBefore + card.height
    onYChanged: reportPosition()
    Component.onCompleted: reportPosition()

    Loader {
        id: card
        y: row.spacingBefore
        x: 28
        width: row.width - 56
        sourceComponent: row.isGroup ? groupCard : entryCard
    }

    Component {
        id: entryCard
        PlainEntryCard {
            model: row.model
            kind: row.kind
            title: row.model.title
            body: row.model.body
            isCollapsed: row.model.isCollapsed
            isStreaming: row.model.isStreaming
            toolName: row.model.toolName
            status: row.model.status
            createdAt: row.model.createdAt
            subagentType: row.model.subagentType
            activityLine: row.model.activityLine
            isBackground: row.model.isBackground
            elapsedMs: row.model.elapsedMs
            expanded: row.model.expanded
            onRewindRequested: index => row.screen.openRewindSheet(index)
        }
    }

    Component {
        id: groupCard
        PlainGroupCard {
            model: row.model
            groupLabel: row.model.groupLabel
            groupRunning: row.model.groupRunning
            groupFailed: row.model.groupFailed
            members: row.model.members
            expanded: row.model.expanded
        }
    }
}
