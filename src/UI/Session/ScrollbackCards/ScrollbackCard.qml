pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Session

// One entry of the scrollback as a card, its body chosen by the entry's kind. The card reads its
// row's roles, and its unfolded state from the row, writing a click back to the row so that a card
// the list makes again shows what the user chose.
CenteredColumn {
    id: card

    required property var model
    required property string kind
    required property string title
    required property bool isCollapsed
    required property bool isStreaming
    // Null when the entry has none; an empty text is a name or status all the same.
    required property var toolName
    required property var status
    required property date createdAt
    required property string subagentType
    required property string activityLine
    required property bool isBackground
    required property real elapsedMs
    required property bool expanded
    // A member of an unfolded group: no rewind.
    property bool inGroup: false
    // The prompt's index among the session's user cards; -1 when the row has none.
    // A delegate being taken down reads its row once more with no model.
    readonly property int userPromptIndex: !card.inGroup && card.model && card.model.userPromptIndex !== undefined
                                           ? card.model.userPromptIndex : -1
    readonly property string owner: card.model ? String(card.model.id) : ""

    // After the user confirmed a rewind to this prompt.
    signal rewindRequested(int userPromptIndex)

    function setExpanded(value: bool) {
        card.model.expanded = value;
    }

    CardEntry {
        id: cardEntry
        entryId: card.owner
        kind: card.kind
        title: card.title
        // The body is read from the row in C++, never through a script string.
        row: card.model
        isCollapsed: card.isCollapsed
        isStreaming: card.isStreaming
        toolName: card.toolName
        status: card.status
        subagentType: card.subagentType
        activityLine: card.activityLine
        isBackground: card.isBackground
        elapsedMs: card.elapsedMs
        // Reasoning opens as it streams and folds when it is collapsed after finishing.
        onFoldChanged: {
            if (card.kind === "thinking") {
                card.setExpanded(cardEntry.expandedAfterChange(card.expanded));
            }
        }
    }

    // One body by kind; a repeater of one stands in for a loader, whose components Qt 6.4 cannot
    // bind to this file.
    Repeater {
        model: card.kind === "user" ? 1 : 0
        delegate: UserBubble {
            width: card.width
            entry: cardEntry
            owner: card.owner
            createdAt: card.createdAt
            canRewind: card.userPromptIndex >= 0
            onRewindConfirmed: card.rewindRequested(card.userPromptIndex)
        }
    }

    Repeater {
        model: card.kind === "assistant" || card.kind === "todo" ? 1 : 0
        delegate: AssistantBody {
            width: card.width
            entry: cardEntry
            owner: card.owner
        }
    }

    Repeater {
        model: card.kind === "system" || card.kind === "error" ? 1 : 0
        delegate: NoteRow {
            width: card.width
            entry: cardEntry
            owner: card.owner
        }
    }

    Repeater {
        model: card.kind === "thinking" ? 1 : 0
        delegate: ThinkingCard {
            width: card.width
            entry: cardEntry
            owner: card.owner
            expanded: card.expanded
            onToggled: card.setExpanded(!card.expanded)
        }
    }

    Repeater {
        model: card.kind === "tool" ? 1 : 0
        delegate: ToolCard {
            width: card.width
            entry: cardEntry
            expanded: card.expanded
            onToggled: card.setExpanded(!card.expanded)
        }
    }

    Repeater {
        model: card.kind === "subagent" ? 1 : 0
        delegate: SubagentCard {
            width: card.width
            entry: cardEntry
            owner: card.owner
            expanded: card.expanded
            onToggled: card.setExpanded(!card.expanded)
        }
    }
}
