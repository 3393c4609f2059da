pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Session

// An answer or a todo note: its markdown, streamed without animation; while an empty answer streams,
// "Waiting for reply…"; a finished empty one shows nothing.
Column {
    id: body

    required property CardEntry entry
    required property string owner

    spacing: 6
    topPadding: 2
    bottomPadding: 2

    CardMarkdownView {
        objectName: "answer"
        width: body.width
        visible: body.entry.body !== ""
        owner: body.owner
        source: body.entry.body
        streaming: body.entry.isStreaming
    }

    // Made only while it shows: a finished answer carries no spinner.
    Repeater {
        model: body.entry.body === "" && body.entry.isStreaming ? 1 : 0
        delegate: WaitingRow {
            objectName: "waiting"
            topPadding: 4
            bottomPadding: 4
            text: "Waiting for reply…"
        }
    }
}
