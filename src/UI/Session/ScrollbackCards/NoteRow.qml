pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// A system or error note: a mark in the note's colour beside its title and, when it has one, its
// body as markdown (muted for system notes).
Item {
    id: note

    required property CardEntry entry
    required property string owner
    readonly property bool isError: note.entry.kind === "error"

    implicitHeight: Math.max(10, column.implicitHeight) + 2 * padding
    readonly property real padding: note.isError ? 4 : 2

    StatusMark {
        y: note.padding + Math.max(0, (title.implicitHeight - height) / 2)
        colour: note.isError ? Theme.red : Theme.secondary
    }

    Column {
        id: column
        x: 18
        y: note.padding
        width: note.width - x
        spacing: 4

        Text {
            id: title
            objectName: "noteTitle"
            width: column.width
            text: note.entry.title
            wrapMode: Text.Wrap
            font: note.isError ? CardActions.weighted(Theme.secondaryFont(ChatText.size), Font.DemiBold)
                               : CardActions.weighted(Theme.captionFont(ChatText.size), Font.DemiBold)
            color: note.isError ? Theme.primary : Theme.secondary
        }

        CardMarkdownView {
            width: column.width
            visible: note.entry.body !== ""
            owner: note.owner
            source: note.entry.body
            muted: !note.isError
        }
    }
}
