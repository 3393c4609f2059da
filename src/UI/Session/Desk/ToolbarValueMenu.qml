import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// A compact pull-down menu whose face is a short text with a chevron, kept at its own width (a
// layout neither stretches nor truncates it). Its items are whatever the caller puts in it; an item
// the caller hides must be disabled too, so that no key reaches it. Opened by Space, Return or a
// click, the menu takes the keyboard with the current value highlighted: Up and Down move the
// highlight, Return or Enter chooses the highlighted value, Escape closes choosing nothing.
ToolButton {
    id: button

    property string help
    property string accessibleName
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

    Layout.fillWidth: false
    Layout.preferredWidth: implicitWidth
    leftPadding: 8
    rightPadding: 6
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: button.accessibleName

    contentItem: RowLayout {
        spacing: 4
        Label {
            text: button.text
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.Medium
            color: Theme.primary
            maximumLineCount: 1
        }
        Image {
            source: Symbol.url("chevron.down", Theme.secondary)
            sourceSize.width: 9
            sourceSize.height: 9
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
        }
    }

    onClicked: popup.opened ? popup.close() : popup.open()

    HoverTip {
        text: button.help
    }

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
