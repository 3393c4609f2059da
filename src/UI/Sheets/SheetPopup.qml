import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The dialog that holds a sheet: modal in the window's overlay and centred on it, never past the
// window's edges (4 px short of each: a sheet taller or wider than a small window scrolls or gives
// way inside), with the window dimmed behind it and drawn in the scheme of the appearance setting,
// whatever the desktop's. Nothing of the dialog's own closes it (no Escape, no outside click): its
// sheet does.
Dialog {
    id: popup

    property real minimumWidth: 0
    property real minimumHeight: 0

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: Math.min(Math.max(popup.minimumWidth, popup.implicitWidth),
                    popup.parent ? popup.parent.width - 8 : Infinity)
    height: Math.min(Math.max(popup.minimumHeight, popup.implicitHeight),
                     popup.parent ? popup.parent.height - 8 : Infinity)
    background: Item {}
    // The window behind a sheet recedes.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25)
    }

    palette.window: Theme.window
    palette.windowText: Theme.primary
    palette.base: Theme.window
    palette.text: Theme.primary
    palette.button: Theme.window
    palette.buttonText: Theme.primary
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.tertiary
}
