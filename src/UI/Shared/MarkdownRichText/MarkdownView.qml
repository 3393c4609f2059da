pragma ComponentBehavior: Bound

import QtQuick
import Qt.labs.qmlmodels
import Kestrune.Shared

// The blocks of a markdown document (or one tool output), one delegate per block kind, stacked.
// Only the rows the document changes are rebuilt, so a streaming answer touches its open block alone.
// The blocks are made once the view is complete: a repeater still being made must not see its model
// change (a list makes its cards a piece at a time while the document's parse may land).
Column {
    id: view

    required property MarkdownDocument document
    property bool muted: false
    property bool complete: false

    Component.onCompleted: view.complete = true

    spacing: MarkdownMetrics.blockSpacing(view.muted)

    // A long answer draws only the blocks in or near its view, and keeps only those near it made.
    OffscreenBlocks {
        column: view
        document: view.document
        repeater: blocks
        textSize: view.ChatText.size
    }

    Repeater {
        id: blocks
        objectName: "blocks"
        model: view.complete ? view.document : null

        delegate: DelegateChooser {
            role: "kind"
            DelegateChoice { roleValue: "heading"; HeadingBlock { width: view.width; muted: view.muted } }
            DelegateChoice { roleValue: "paragraph"; ParagraphBlock { width: view.width; muted: view.muted } }
            DelegateChoice { roleValue: "quote"; QuoteBlock { width: view.width; muted: view.muted } }
            DelegateChoice { roleValue: "list"; ListBlock { width: view.width; muted: view.muted } }
            DelegateChoice { roleValue: "code"; CodeBlock { width: view.width; onCopyRequested: view.document.copyCode(index) } }
            DelegateChoice { roleValue: "table"; TableBlock { width: view.width } }
            DelegateChoice { roleValue: "math"; MathBlock { width: view.width } }
            DelegateChoice { roleValue: "divider"; DividerBlock { width: view.width } }
            DelegateChoice { roleValue: "link"; LinkCardBlock { width: view.width } }
            DelegateChoice { roleValue: "diagram"; MermaidDiagramView { required property string code; width: view.width; source: code } }
            DelegateChoice { roleValue: "svg"; SvgFenceView { width: view.width } }
            DelegateChoice { roleValue: "image"; MarkdownImageBlock { width: view.width } }
            DelegateChoice { roleValue: "document"; MarkdownDocumentBlock { width: view.width } }
            DelegateChoice { roleValue: "parked"; Item { required property real parkedHeight; objectName: "parkedBlock"; width: view.width; height: parkedHeight } }
            DelegateChoice { SourceBlock { width: view.width } }
        }
    }
}
