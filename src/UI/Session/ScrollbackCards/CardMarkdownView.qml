pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// A card's markdown text drawn by the shared markdown view, from the document its owner keeps in the
// engine's cache.
Item {
    id: view

    property string owner
    property string source
    // When set, stands for `source` and `streaming` (see CardMarkdown.entry).
    property CardEntry entry: null
    property bool streaming: false
    property bool muted: false
    // The cache's document, passed on untyped: its type belongs to the shared views.
    readonly property var document: markdown.document

    implicitHeight: shown.count > 0 ? shown.itemAt(0).implicitHeight : 0

    CardMarkdown {
        id: markdown
        owner: view.owner
        source: view.source
        streaming: view.streaming
        entry: view.entry
    }

    Repeater {
        id: shown
        model: markdown.document !== null ? 1 : 0
        delegate: MarkdownView {
            width: view.width
            document: view.document
            muted: view.muted
        }
    }
}
