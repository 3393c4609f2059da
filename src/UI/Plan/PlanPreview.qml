pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Kestrune.Shared

// The plan's blocks drawn by the shared block views, in a list that makes only the blocks in view:
// a revision of a long plan changes the document's rows from the first changed block on, and those
// out of view cost nothing to replace.
ListView {
    id: preview

    required property MarkdownDocument document

    clip: true
    topMargin: 20
    bottomMargin: 20
    spacing: MarkdownMetrics.blockSpacing(false)
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false
    model: preview.document
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

    readonly property real blockWidth: preview.width - 40

    // The top of the first block, its margin in view.
    function showStart() {
        preview.positionViewAtBeginning()
        preview.contentY = preview.originY - preview.topMargin
    }

    delegate: DelegateChooser {
        role: "kind"
        DelegateChoice { roleValue: "heading"; HeadingBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "paragraph"; ParagraphBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "quote"; QuoteBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "list"; ListBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "code"; CodeBlock { x: 20; width: preview.blockWidth; onCopyRequested: preview.document.copyCode(index) } }
        DelegateChoice { roleValue: "table"; TableBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "math"; MathBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "divider"; DividerBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "link"; LinkCardBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { roleValue: "document"; LinkCardBlock { x: 20; width: preview.blockWidth } }
        DelegateChoice { SourceBlock { x: 20; width: preview.blockWidth } }
    }
}
