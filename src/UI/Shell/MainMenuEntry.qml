import QtQml
import QtQuick.Controls

// What a `LazyMenu` makes one item of when it first opens: the item of `action` (showing `keys` where
// another part of the window owns the key), or a separator. Naming no item type, it keeps the menu
// items' types from loading with the window.
QtObject {
    property Action action: null
    // Empty shows the action's own key.
    property string keys
    // An item that is not present takes no room.
    property bool present: true
    property bool separator: false
}
