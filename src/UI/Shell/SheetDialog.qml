import QtQuick
import Kestrune.Sheets
import Kestrune.Shell

// One app-wide sheet: a `SheetPopup` open while the root shows its kind in front or beneath a
// prompt. The sheet is built anew for every request it shows and takes that request once, as it was
// when shown; a sheet a prompt covers keeps its state and gets the keyboard back when the prompt
// goes. Only the sheet closes it, through its frame's `finished`; a sheet replaced by a newer
// request finishing late closes nothing. However it closes, the root hears which request it showed.
SheetPopup {
    id: dialog

    required property RootViewModel host
    required property int kind
    // The sheet's file, loaded the first time the dialog shows, with the properties it starts with.
    property url sheet
    property var sheetProperties: ({})
    // The sheet's property that takes the shown prompt, if it takes one.
    property string valueName
    // The request the built sheet shows (empty for a flag's sheet).
    property string key
    // Open beneath a prompt.
    property bool covered: false
    readonly property QtObject sheetItem: loader.item
    // An agent's prompt comes up unbidden: a key pressed before it was there to read never answers it.
    property bool holdsEarlyKeys: false
    // Whether the sheet hears keys yet.
    readonly property bool takesKeys: !dialog.holdsEarlyKeys || keyGuard.settled

    // Only the sheet in front takes the keyboard: one opening beneath a prompt leaves it there,
    // and the overlay hands it back to the sheet uncovered when the prompt closes.
    focus: dialog.host.sheet === dialog.kind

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

    // Each sheet built for a new request waits again.
    EarlyKeyGuard {
        id: keyGuard
        window: loader.Window.window
        shown: dialog.holdsEarlyKeys && dialog.visible && loader.status === Loader.Ready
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
