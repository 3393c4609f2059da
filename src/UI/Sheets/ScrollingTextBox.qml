pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// Text to read, never interpreted: monospaced and selectable, laid out left to right whatever it
// holds, scrolling once it passes `maximumHeight`, padded on the quaternary fill. Give it the text as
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
    readonly property bool tall: textEdit.implicitHeight > box.maximumHeight
    implicitHeight: scroll.height + 24 + (box.tall ? lineNote.height + 6 : 0)
    radius: 12
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
    activeFocusOnTab: scroll.scrollable
    // The text is read in the shell's order, not mirrored with the window.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Keys.onPressed: event => {
        const line = textEdit.font.pixelSize * 1.4
        const page = Math.max(line, scroll.height - line)
        const steps = {
            [Qt.Key_Up]: -line,
            [Qt.Key_Down]: line,
            [Qt.Key_PageUp]: -page,
            [Qt.Key_PageDown]: page,
            [Qt.Key_Home]: -scroll.contentHeight,
            [Qt.Key_End]: scroll.contentHeight
        }
        if (!scroll.scrollable || !(event.key in steps) || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        scroll.contentY = Math.max(0, Math.min(scroll.contentHeight - scroll.height, scroll.contentY + steps[event.key]))
        event.accepted = true
    }

    FocusRing {
        anchors.fill: parent
        radius: box.radius
        visible: box.activeFocus
    }

    Flickable {
        id: scroll

        readonly property bool scrollable: contentHeight > height

        x: 12 - box.gutter
        y: box.tall ? lineNote.y + lineNote.height + 6 : 12
        width: box.width - 24 + box.gutter
        objectName: "boxScroll"
        height: box.tall ? box.maximumHeight - lineNote.height - 6 : textEdit.implicitHeight
        contentWidth: width
        contentHeight: textEdit.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroll.scrollable ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        // A drawn line that goes on from the one above, where the box wrapped it, wears a mark in
        // the gutter: a line of its own starts a command to a shell, a wrapped one does not.
        Repeater {
            model: wrapped.tops
            Text {
                required property real modelData
                objectName: "wrapMark"
                y: textEdit.topPadding + modelData
                width: box.gutter
                text: "\u21AA"
                // The text's own font, so the mark sits on the line's baseline.
                font: textEdit.font
                color: Theme.secondary
            }
        }

        TextEdit {
            id: textEdit
            objectName: "boxText"
            x: box.gutter
            width: scroll.width - 10 - box.gutter
            text: box.text
            textFormat: TextEdit.PlainText
            // Set, not left to the text, as is each paragraph's direction (LeftToRightText): a line
            // that starts with right-to-left letters still reads from the left.
            horizontalAlignment: TextEdit.AlignLeft
            readOnly: true
            selectByMouse: true
            // Words stay whole; only a word wider than the box breaks.
            wrapMode: TextEdit.Wrap
            font: Theme.calloutMono
            color: Theme.primary
            selectionColor: Theme.accent
            selectedTextColor: "white"

            LeftToRightText {
                document: textEdit.textDocument
            }
            WrappedLines {
                id: wrapped
                document: textEdit.textDocument
                viewTop: scroll.contentY
                viewHeight: scroll.height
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
        readonly property int lines: box.lineCount > 0 ? box.lineCount : box.text.split("\n").length
        text: lines === 1 ? "1 line \u2014 scroll to read all of it" : lines + " lines \u2014 scroll to read them all"
        font: Theme.caption
        color: Theme.secondary
        elide: Text.ElideRight
    }
}
