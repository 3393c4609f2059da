import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A menu whose items are built when it first opens, so the window's first frame waits for none of
// them. Whatever must work before that (an item's key) lives outside the items. A `MainMenuEntry`
// becomes an item (or separator) made by its file, so the window does not load the items' types.
FittedMenu {
    id: menu

    // Makes an object whose `entries` are the menu's items, separators and submenus, in order.
    required property Component entries
    property LazyMenuEntries holder: null

    function build() {
        if (menu.holder !== null)
            return
        menu.holder = menu.entries.createObject(menu) as LazyMenuEntries
        const entries = menu.holder.entries
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            const subMenu = entry as Menu
            const described = entry as MainMenuEntry
            if (subMenu)
                menu.addMenu(subMenu)
            else if (described)
                menu.addItem(menu.make(described))
            else
                menu.addItem(entry as Item)
        }
    }

    function make(entry: MainMenuEntry): Item {
        if (entry.separator)
            return Qt.createComponent("MainMenuSeparator.qml").createObject(menu.contentItem) as Item
        return Qt.createComponent("MainMenuItem.qml").createObject(menu.contentItem, { entry: entry }) as Item
    }

    onAboutToShow: build()
}
