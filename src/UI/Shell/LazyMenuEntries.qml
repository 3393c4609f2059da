import QtQml

// What a `LazyMenu` builds on its first opening: its items, separators and submenus, in order.
QtObject {
    default property list<QtObject> entries
}
