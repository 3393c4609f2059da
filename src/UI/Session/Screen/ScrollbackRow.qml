pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Session
import Kestrune.Shared

// One row of the scrollback: the space above its card, then the card of an entry or of a group.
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

    height: row.spacingBefore + (row.isGroup ? groupCard.height : entryCard.height)
    // The list reads the row's height as soon as it is made: it must be the card's true one.
    Component.onCompleted: PendingLayouts.settle(row)

    // The card of an entry, or of a group: the other stays hidden and empty.
    ScrollbackCard {
        id: entryCard
        visible: !row.isGroup
        y: row.spacingBefore
        x: 28
        width: row.width - 56
        model: row.model
        kind: row.kind
        title: row.model.title ?? ""
        isCollapsed: row.model.isCollapsed ?? false
        isStreaming: row.model.isStreaming ?? false
        toolName: row.model.toolName ?? null
        status: row.model.status ?? null
        createdAt: row.model.createdAt ?? new Date(0)
        subagentType: row.model.subagentType ?? ""
        activityLine: row.model.activityLine ?? ""
        isBackground: row.model.isBackground ?? false
        elapsedMs: row.model.elapsedMs ?? -1
        expanded: row.model.expanded ?? false
        onRewindRequested: index => row.screen.openRewindSheet(index)
    }

    VerbGroupCard {
        id: groupCard
        visible: row.isGroup
        y: row.spacingBefore
        x: 28
        width: row.width - 56
        model: row.model
        groupLabel: row.model.groupLabel ?? ""
        groupRunning: row.model.groupRunning ?? false
        groupFailed: row.model.groupFailed ?? false
        members: row.model.members ?? null
        expanded: row.model.expanded ?? false
    }
}
