pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// Text to read, never interpreted: monospaced and selectable, laid out left to right whatever it
// holds, scrolling once it passes `maximumHeight`, padded on the quaternary fill. Only the part in
// view is laid out (chunks of a few dozen lines, `TextChunks`), so a text of a million characters
// costs what a short one does; a selection stays within one chunk. Give it the text as
// `ShownText` draws it. A text taller than the box says how many lines it has, above the text (where
// a sheet short of room still shows it), and the box is then a stop of Tab whose arrow, Page and
// Home/End keys scroll it. An empty text leaves an empty box.
Rectangle {
    id: box

    property string text
    // The lines of the text as given, before runs of empty lines were folded; 0: the lines drawn.
    property int lineCount: 0
    property real maximumHeight: 220
    // Room left of the text for the marks of wrapped lines, inside the box's padding.
    readonly property real gutter: 10
    readonly property alias scrollable: scroll.scrollable

    Layout.fillWidth: true
    // A text taller than the box gives up the note's room above it, so the box stays within
    // `maximumHeight` and its padding.
    readonly property bool tall: scroll.contentHeight > box.maximumHeight
    implicitHeight: scroll.height + 24 + (box.tall ? lineNote.height + 6 : 0)
    radius: 12
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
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
        const line = Theme.calloutMono.pixelSize * 1.4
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
        id: chunks
        text: box.text
    }

    // Only the chunks in view, and a little around them, are laid out, however long the text.
    ListView {
        id: scroll

        readonly property bool scrollable: contentHeight > height

        x: 12 - box.gutter
        y: box.tall ? lineNote.y + lineNote.height + 6 : 12
        width: box.width - 24 + box.gutter
        objectName: "boxScroll"
        height: box.tall ? box.maximumHeight - lineNote.height - 6 : contentHeight
        model: chunks
        boundsBehavior: Flickable.StopAtBounds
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
                model: wrapped.tops
                WrapMark {
                    required property real modelData
                    width: box.gutter
                    y: textEdit.topPadding + modelData
                }
            }
            // So does the first line of a chunk that goes on with a line the one above could not hold.
            Repeater {
                model: chunk.continues ? 1 : 0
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
                selectByMouse: true
                // Words stay whole; only a word wider than the box breaks.
                wrapMode: TextEdit.Wrap
                font: Theme.calloutMono
                color: Theme.primary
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
        x: 12
        y: 12
        width: box.width - 24
        readonly property int lines: box.lineCount > 0 ? box.lineCount : chunks.lineCount
        text: lines === 1 ? "1 line \u2014 scroll to read all of it" : lines + " lines \u2014 scroll to read them all"
        font: Theme.caption
        color: Theme.secondary
        elide: Text.ElideRight
    }
}
