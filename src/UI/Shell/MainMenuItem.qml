import QtQuick
import QtQuick.Controls

// A menu item that shows its keys at the right: the action's own, or `keys` where another part of
// the window owns the key. An item that is not `present` takes no room, and its action is disabled
// by whoever declares it.
MenuItem {
    id: item

    property string keys: action && action.shortcut ? String(action.shortcut) : ""
    property bool present: true

    visible: present
    height: present ? implicitHeight : 0

    contentItem: MainMenuItemLabel {
        menuItem: item
        keys: item.keys
    }
}
