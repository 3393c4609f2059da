import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// A sheet's card: a rounded card that stacks the sheet's body, scrolled when the window is shorter,
// over its `footer`, the row of action buttons that always stays in view beneath the body.
// Return and Escape are the frame's keys, taken through its focus scope so that no window shortcut
// sees them: Return accepts while `acceptable`, Escape cancels only where the sheet is `cancellable`.
// Both stop here either way, so a key the sheet does not bind reaches nothing behind it. A Return on
// a focused button never gets here: it presses that button (`ReturnPressesButtons`), so the default
// answer is Return's only while no button has the focus. A sheet that stands for a window of its own
// (`closesWithCtrlW`) closes on Ctrl+W as the settings window does. A body taller than the card
// scrolls with the wheel, and with Up, Down, Page Up, Page Down, Home and End that nothing inside
// took; an item of the sheet that takes the focus is scrolled into view.
// A sheet emits `finished` once it is done; the window's sheet host then closes its dialog.
FocusScope {
    id: frame

    property bool acceptable: false
    property bool cancellable: false
    property bool closesWithCtrlW: false
    property alias spacing: column.spacing
    // The least size of the sheet; it grows with its content.
    property real minimumWidth: 0
    property real minimumHeight: 0
    default property alias content: column.data
    // The sheet's action buttons, laid out beneath the body and never scrolled away.
    property alias footer: footerColumn.data

    signal accepted
    signal cancelled
    signal finished

    focus: true
    implicitWidth: Math.max(frame.minimumWidth,
                            Math.max(column.implicitWidth, footerColumn.implicitWidth) + 2 * (20 + 28))
    implicitHeight: Math.max(frame.minimumHeight, column.implicitHeight + frame.footerHeight + 2 * (20 + 28))
    readonly property real footerHeight: footerColumn.visible ? footerColumn.implicitHeight + column.spacing : 0

    // Only a plain Return or Escape is the sheet's: with a modifier it belongs to another command
    // (Ctrl+Return sends now) and must never answer a sheet.
    function accept(event: KeyEvent) {
        event.accepted = true
        if (frame.acceptable && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier)
            frame.accepted()
    }

    // Scrolls the body by a key nothing inside took; a body that fits leaves the key to the sheet.
    function scrollByKey(event: KeyEvent) {
        if (!scroller.interactive || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        const line = 40
        const page = Math.max(line, scroller.height - line)
        const steps = {
            [Qt.Key_Up]: -line, [Qt.Key_Down]: line, [Qt.Key_PageUp]: -page, [Qt.Key_PageDown]: page,
            [Qt.Key_Home]: -scroller.contentHeight, [Qt.Key_End]: scroller.contentHeight
        }
        const step = steps[event.key]
        if (step === undefined)
            return
        event.accepted = true
        scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY + step))
    }

    // Keeps `item`, one of the sheet's, inside the part in view of every view that scrolls it: the
    // body's and any of the sheet's own.
    function reveal(item: Item) {
        let views = []
        for (let up = item.parent; up !== frame; up = up.parent) {
            if (!up)
                return
            const view = up as Flickable
            if (view && view.contentHeight > view.height)
                views.push(view)
        }
        for (const view of views) {
            const top = item.mapToItem(view.contentItem, 0, 0).y - 8
            const bottom = top + item.height + 16
            if (top < view.contentY)
                view.contentY = Math.max(0, top)
            else if (bottom > view.contentY + view.height)
                view.contentY = Math.min(view.contentHeight - view.height, bottom - view.height)
        }
    }

    Keys.onReturnPressed: event => frame.accept(event)
    Keys.onEnterPressed: event => frame.accept(event)
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (frame.cancellable && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier)
            frame.cancelled()
    }
    Keys.onPressed: event => frame.scrollByKey(event)
    // Only the sheet in front has the keyboard; the one a prompt covers waits.
    Shortcut {
        sequence: "Ctrl+W"
        enabled: frame.closesWithCtrlW && frame.cancellable && frame.activeFocus
        onActivated: frame.cancelled()
    }
    // The item that takes the keyboard's focus, when it is the sheet's.
    Connections {
        target: frame.Window.window
        function onActiveFocusItemChanged() {
            const item = frame.Window.activeFocusItem
            if (item)
                frame.reveal(item)
        }
    }

    // Only the rounded card draws: around it the dialog's dim shows the window behind.
    Rectangle {
        id: card
        objectName: "sheetCard"
        anchors.fill: parent
        anchors.margins: 20
        radius: 24
        color: Theme.window
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 28
            spacing: column.spacing

            // A card shorter than the body scrolls it; with room enough the body fills the card
            // as it is.
            Flickable {
                id: scroller
                objectName: "sheetScroller"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: column.height
                interactive: column.implicitHeight > height
                clip: interactive
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: column
                    width: scroller.width
                    height: Math.max(scroller.height, implicitHeight)
                    spacing: 16
                }
            }

            ColumnLayout {
                id: footerColumn
                objectName: "sheetFooter"
                visible: children.length > 0
                Layout.fillWidth: true
                spacing: column.spacing
            }
        }

        // The body's bar, in the card's margin beside it, so it covers nothing of the body.
        ScrollBar {
            id: bodyBar
            objectName: "sheetScrollBar"
            x: card.width - 22
            y: 28
            height: scroller.height
            orientation: Qt.Vertical
            visible: scroller.interactive
            policy: ScrollBar.AlwaysOn
            size: scroller.visibleArea.heightRatio
            position: scroller.visibleArea.yPosition
            onPositionChanged: {
                if (bodyBar.pressed)
                    scroller.contentY = bodyBar.position * scroller.contentHeight
            }
        }
    }
}
