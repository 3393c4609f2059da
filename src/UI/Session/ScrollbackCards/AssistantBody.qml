pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Session

// An answer or a todo note: its markdown, streamed without animation; while an empty answer streams,
// "Waiting for reply…"; a finished empty one shows nothing; under the cache's cut copy of a longer
// answer, "Loading the rest…". A right click offers "Copy", which takes the whole answer as written.
// The answer's text goes from the entry to its markdown in C++: no binding here reads it, so a long
// answer's deltas make no script strings.
Column {
    id: body

    required property CardEntry entry
    required property string owner

    spacing: 6
    topPadding: 2
    bottomPadding: 2

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: body.entry.hasBody
        onTapped: (menuComponent.createObject(body) as Menu).popup()
    }

    Component {
        id: menuComponent

        FittedMenu {
            id: menu
            objectName: "answerMenu"
            onClosed: menu.destroy()

            MenuItem {
                objectName: "answerCopyItem"
                text: "Copy"
                onTriggered: body.entry.copyWholeBody()
            }
        }
    }

    CardMarkdownView {
        objectName: "answer"
        width: body.width
        visible: body.entry.hasBody
        owner: body.owner
        entry: body.entry
    }

    // A text too long to lay out shows its start, then offers the whole of it.
    Repeater {
        model: body.entry.bodyCut ? 1 : 0
        delegate: WholeTextNote {
            width: body.width
            entry: body.entry
        }
    }

    // The cache's cut copy of a longer answer, shown until the session's history brings it whole.
    Repeater {
        model: body.entry.restComing ? 1 : 0
        delegate: WaitingRow {
            objectName: "restComing"
            topPadding: 4
            bottomPadding: 4
            text: "Loading the rest…"
        }
    }

    // Made only while it shows: a finished answer carries no spinner.
    Repeater {
        model: !body.entry.hasBody && body.entry.isStreaming ? 1 : 0
        delegate: WaitingRow {
            objectName: "waiting"
            topPadding: 4
            bottomPadding: 4
            text: "Waiting for reply…"
        }
    }
}
