import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A menu item that shows its keys at the right: the action's own, or the entry's where another part
// of the window owns the key. An item that is not `present` takes no room, and its action is
// disabled by whoever declares it.
MenuItem {
    id: item

    required property MainMenuEntry entry
    readonly property string keys: item.entry.keys !== "" ? item.entry.keys
        : item.action && item.action.shortcut ? String(item.action.shortcut) : ""
    readonly property bool present: item.entry.present

    action: item.entry.action
    visible: present
    height: present ? implicitHeight : 0

    indicator: MenuCheckMark {
        menuItem: item
    }
    contentItem: MainMenuItemLabel {
        menuItem: item
        keys: item.keys
    }
}
