import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Sheets
import Kestrune.Shell

// One app-wide sheet: a modal dialog in the window's overlay, open while the root shows its kind in
// front or beneath a prompt. The sheet is built anew for every request it shows and takes that
// request once, as it was when shown; a sheet a prompt covers keeps its state and gets the keyboard
// back when the prompt goes. Only the sheet closes it, through its frame's `finished` (no Escape or
// outside click of the dialog's own); a sheet replaced by a newer request finishing late closes
// nothing. However it closes, the root hears which request it showed.
Dialog {
    id: dialog

    required property RootViewModel host
    required property int kind
    // The sheet's file, loaded the first time the dialog shows, with the properties it starts with.
    property url sheet
    property var sheetProperties: ({})
    // The sheet's property that takes the shown prompt, if it takes one.
    property string valueName
    property real minimumWidth: 0
    property real minimumHeight: 0
    // The request the built sheet shows (empty for a flag's sheet).
    property string key
    // Open beneath a prompt.
    property bool covered: false
    readonly property QtObject sheetItem: loader.item

    parent: Overlay.overlay
    anchors.centerIn: parent
    // Only the sheet in front takes the keyboard: one opening beneath a prompt leaves it there,
    // and the overlay hands it back to the sheet uncovered when the prompt closes.
    focus: dialog.host.sheet === dialog.kind
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    // Never past the window's edges: a sheet taller than a small window scrolls or gives way inside.
    width: Math.min(Math.max(dialog.minimumWidth, dialog.implicitWidth),
                    dialog.parent ? dialog.parent.width - 8 : Infinity)
    height: Math.min(Math.max(dialog.minimumHeight, dialog.implicitHeight),
                     dialog.parent ? dialog.parent.height - 8 : Infinity)
    background: Item {}
    // The window behind a sheet recedes.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25)
    }

    // The sheet draws in the scheme of the appearance setting, whatever the desktop's.
    palette.window: Theme.window
    palette.windowText: Theme.primary
    palette.base: Theme.window
    palette.text: Theme.primary
    palette.button: Theme.window
    palette.buttonText: Theme.primary
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.tertiary

    function follow() {
        const inFront = dialog.host.sheet === dialog.kind;
        if (inFront || dialog.host.sheetBeneath === dialog.kind) {
            // Only a prompt has a key, and a prompt is always in front.
            const key = inFront ? dialog.host.sheetKey : "";
            const uncovered = dialog.visible && dialog.covered && inFront;
            dialog.covered = !inFront;
            if (!dialog.visible || dialog.key !== key || !loader.active)
                dialog.build(key);
            dialog.open();
            if (uncovered)
                loader.forceActiveFocus();
        } else if (dialog.visible) {
            dialog.close();
        }
    }

    function build(key: string) {
        loader.active = false;
        dialog.key = key;
        loader.setSource(dialog.sheet, dialog.sheetProperties);
        loader.active = true;
    }

    function finishFrom(key: string) {
        if (dialog.visible && key === dialog.key)
            dialog.close();
    }

    onOpened: {
        if (!dialog.covered)
            loader.forceActiveFocus();
    }
    onClosed: {
        loader.active = false;
        dialog.host.sheetClosed(dialog.kind, dialog.key);
    }
    Component.onCompleted: dialog.follow()

    Connections {
        target: dialog.host
        function onSheetChanged() {
            dialog.follow();
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: false
        focus: true
        onLoaded: {
            const key = dialog.key;
            if (dialog.valueName !== "")
                loader.item[dialog.valueName] = dialog.host.sheetValue;
            const frame = loader.item as SheetFrame;
            frame.finished.connect(() => dialog.finishFrom(key));
            frame.focus = true;
        }
    }
}
