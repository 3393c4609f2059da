import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A compact pull-down menu on a toolbar face (`ToolbarValueButton`). Its items are whatever the
// caller puts in it; an item the caller hides must be disabled too, so that no key reaches it.
// Opened by Space, Return or a click, the menu takes the keyboard with the current value
// highlighted: Up and Down move the highlight, Return or Enter chooses the highlighted value, Escape
// closes choosing nothing.
ToolbarValueButton {
    id: button

    readonly property alias menu: popup
    default property alias items: popup.contentData

    // Inserts `item` at `offset` past `anchor`, one of the menu's own items: rows made from a
    // list land inside their section.
    function insertAfter(anchor: Item, offset: int, item: Item) {
        for (let i = 0; i < popup.count; ++i) {
            if (popup.itemAt(i) === anchor) {
                popup.insertItem(i + 1 + offset, item);
                return;
            }
        }
        popup.addItem(item);
    }

    onClicked: popup.opened ? popup.close() : popup.open()

    FittedMenu {
        id: popup
        y: button.height
        focus: true
        onOpened: button.highlightCurrent()
    }

    // The checked item, else the first one that can be chosen, takes the highlight and the keyboard.
    function highlightCurrent() {
        let chosen = -1;
        for (let i = 0; i < popup.count; ++i) {
            const item = popup.itemAt(i) as MenuItem;
            if (!item || !item.enabled || !item.visible)
                continue;
            if (chosen < 0 || item.checked)
                chosen = i;
            if (item.checked)
                break;
        }
        if (chosen < 0)
            return;
        popup.currentIndex = chosen;
        popup.itemAt(chosen).forceActiveFocus(Qt.TabFocusReason);
    }
}
