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

    WaitingRow {
        objectName: "waiting"
        topPadding: 4
        bottomPadding: 4
        visible: body.entry.body === "" && body.entry.isStreaming
        text: "Waiting for reply…"
    }
}
