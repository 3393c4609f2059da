import QtQuick
import QtQuick.Controls

// A menu as wide as its widest item, so no item's label is cut short, and never wider than its
// window, where an item too long for that elides.
Menu {
    id: menu

    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }
    readonly property real windowWidth: menu.contentItem && menu.contentItem.Window.window
        ? menu.contentItem.Window.width : Infinity

    width: Math.min(Math.max(menu.implicitWidth, menu.widestItem + menu.leftPadding + menu.rightPadding),
                    menu.windowWidth)
}
