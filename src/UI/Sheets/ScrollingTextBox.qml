pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// Text to read, never interpreted: monospaced and selectable, laid out left to right whatever it
// holds, scrolling once it passes `maximumHeight`, padded on the quaternary fill. Only the part in
// view is laid out (chunks of a few dozen lines, `TextChunks`), so a text of a million characters
// costs what a short one does; a selection stays within one chunk. Give it the text as `ShownText`
// draws it, or, for a text that may be long, its `chunks` cut off the GUI thread. A text taller
// than the box says how many lines it has, above the text (where a sheet short of room still shows
// it), and the box is then a stop of Tab whose arrow, Page and Home/End keys scroll it. An empty
// text leaves an empty box. Unframed, it is words in a sheet's own font: no fill, no padding, no
// marks of wrapped lines, and, unselectable, clicks pass through it while it does not scroll.
Rectangle {
    id: box

    property string text
    // The text cut into chunks: by default `text`'s, cut here.
    property TextChunks chunks: ownChunks
    // The lines of the text as given, before runs of empty lines were folded; 0: the lines drawn.
    property int lineCount: 0
    property real maximumHeight: 220
    property bool framed: true
    property bool selectable: true
    property font font: Theme.calloutMono
    property color textColor: Theme.primary
    readonly property real padding: box.framed ? 12 : 0
    // Room left of the text for the marks of wrapped lines, inside the box's padding.
    readonly property real gutter: box.framed ? 10 : 0
    readonly property alias scrollable: scroll.scrollable

    Layout.fillWidth: true
    // A text taller than the box gives up the note's room above it, so the box stays within
    // `maximumHeight` and its padding.
    readonly property bool tall: scroll.contentHeight > box.maximumHeight
    implicitHeight: scroll.height + 2 * box.padding + (box.tall ? lineNote.height + 6 : 0)
    radius: 12
    color: box.framed ? Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
                      : "transparent"
    activeFocusOnTab: scroll.scrollable
    // The text is read in the shell's order, not mirrored with the window.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Keys.onPressed: event => {
        if (!scroll.scrollable || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            if (event.key === Qt.Key_Home)
                scroll.positionViewAtBeginning()
            else
                scroll.positionViewAtEnd()
            event.accepted = true
            return
        }
        const line = box.font.pixelSize * 1.4
        const page = Math.max(line, scroll.height - line)
        const steps = {
            [Qt.Key_Up]: -line,
            [Qt.Key_Down]: line,
            [Qt.Key_PageUp]: -page,
            [Qt.Key_PageDown]: page
        }
        if (!(event.key in steps))
            return
        const top = scroll.originY
        scroll.contentY = Math.max(top, Math.min(top + scroll.contentHeight - scroll.height, scroll.contentY + steps[event.key]))
        event.accepted = true
    }

    component WrapMark: Text {
        objectName: "wrapMark"
        text: "\u21AA"
        // The text's own font, so the mark sits on the line's baseline.
        font: Theme.calloutMono
        color: Theme.secondary
    }

    FocusRing {
        anchors.fill: parent
        radius: box.radius
        visible: box.activeFocus
    }

    TextChunks {
        id: ownChunks
        text: box.text
    }

    // Only the chunks in view, and a little around them, are laid out, however long the text.
    ListView {
        id: scroll

        readonly property bool scrollable: contentHeight > height

        x: box.padding - box.gutter
        y: box.tall ? lineNote.y + lineNote.height + 6 : box.padding
        width: box.width - 2 * box.padding + box.gutter
        objectName: "boxScroll"
        height: box.tall ? box.maximumHeight - lineNote.height - 6 : contentHeight
        model: box.chunks
        boundsBehavior: Flickable.StopAtBounds
        interactive: box.selectable || scroll.scrollable
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroll.scrollable ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Item {
            id: chunk

            required property string chunkText
            required property bool continues

            width: scroll.width
            height: textEdit.implicitHeight

            // A drawn line that goes on from the one above, where the box wrapped it, wears a mark
            // in the gutter: a line of its own starts a command to a shell, a wrapped one does not.
            Repeater {
                model: box.framed ? wrapped.tops : []
                WrapMark {
                    required property real modelData
                    width: box.gutter
                    y: textEdit.topPadding + modelData
                }
            }
            // So does the first line of a chunk that goes on with a line the one above could not hold.
            Repeater {
                model: box.framed && chunk.continues ? 1 : 0
                WrapMark {
                    width: box.gutter
                    y: textEdit.topPadding
                }
            }

            TextEdit {
                id: textEdit
                objectName: "boxText"
                x: box.gutter
                width: scroll.width - 10 - box.gutter
                text: chunk.chunkText
                textFormat: TextEdit.PlainText
                // Set, not left to the text: its lines that could read from the right start with a
                // mark that keeps them at the left (TextChunks).
                horizontalAlignment: TextEdit.AlignLeft
                readOnly: true
                enabled: box.selectable
                selectByMouse: box.selectable
                // Words stay whole; only a word wider than the box breaks.
                wrapMode: TextEdit.Wrap
                font: box.font
                color: box.textColor
                selectionColor: Theme.accent
                selectedTextColor: "white"

                WrappedLines {
                    id: wrapped
                    document: textEdit.textDocument
                    viewTop: scroll.contentY - chunk.y
                    viewHeight: scroll.height
                }
            }
        }
    }

    Text {
        id: lineNote
        objectName: "lineCountNote"
        visible: box.tall
        x: box.padding
        y: box.padding
        width: box.width - 2 * box.padding
        readonly property int lines: box.lineCount > 0 ? box.lineCount : box.chunks.lineCount
        text: lines === 1 ? "1 line \u2014 scroll to read all of it" : lines + " lines \u2014 scroll to read them all"
        font: Theme.caption
        color: Theme.secondary
        elide: Text.ElideRight
    }
}
