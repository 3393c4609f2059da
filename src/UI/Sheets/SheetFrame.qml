import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// A sheet's card: a rounded card that stacks the sheet's content, scrolled when the window is shorter.
// Return and Escape are the frame's keys, taken through its focus scope so that no window shortcut
// sees them: Return accepts while `acceptable`, Escape cancels only where the sheet is `cancellable`.
// Both stop here either way, so a key the sheet does not bind reaches nothing behind it. A Return on
// a focused button never gets here: it presses that button (`ReturnPressesButtons`), so the default
// answer is Return's only while no button has the focus. A sheet that stands for a window of its own
// (`closesWithCtrlW`) closes on Ctrl+W as the settings window does.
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

    signal accepted
    signal cancelled
    signal finished

    focus: true
    implicitWidth: Math.max(frame.minimumWidth, column.implicitWidth + 2 * (20 + 28))
    implicitHeight: Math.max(frame.minimumHeight, column.implicitHeight + 2 * (20 + 28))

    // Only a plain Return is the sheet's: with a modifier it belongs to another command (Ctrl+Return
    // sends now) and must never answer a sheet.
    function accept(event: KeyEvent) {
        event.accepted = true
        if (frame.acceptable && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier)
            frame.accepted()
    }

    Keys.onReturnPressed: event => frame.accept(event)
    Keys.onEnterPressed: event => frame.accept(event)
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (frame.cancellable)
            frame.cancelled()
    }
    // Only the sheet in front has the keyboard; the one a prompt covers waits.
    Shortcut {
        sequence: "Ctrl+W"
        enabled: frame.closesWithCtrlW && frame.cancellable && frame.activeFocus
        onActivated: frame.cancelled()
    }

    // Only the rounded card draws: around it the dialog's dim shows the window behind.
    Rectangle {
        objectName: "sheetCard"
        anchors.fill: parent
        anchors.margins: 20
        radius: 24
        color: Theme.window
        border.width: 0.5
        border.color: Theme.hairline

        // A window shorter than the sheet scrolls it, so its last row (its buttons) stays reachable;
        // with room enough the content fills the card as it is.
        Flickable {
            id: scroller
            objectName: "sheetScroller"
            anchors.fill: parent
            anchors.margins: 28
            contentWidth: width
            contentHeight: column.height
            interactive: column.implicitHeight > height
            clip: interactive
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: column
                width: scroller.width
                height: Math.max(scroller.height, implicitHeight)
                spacing: 16
            }
        }
    }
}
