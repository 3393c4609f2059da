import QtQuick
import Kestrune.Session

// The model and effort picker of the toolbar: its face shows the model in use, cut in the middle
// when long; opened by Space, Return or a click, its menu (`ModelMenuPopup`) takes the keyboard.
ToolbarValueButton {
    id: button

    required property SessionToolbarModel toolbar
    readonly property alias menu: popup

    text: button.toolbar.modelTitle
    help: button.toolbar.modelHelp
    accessibleName: button.toolbar.modelAccessibleName

    onClicked: popup.opened ? popup.close() : popup.open()

    ModelMenuPopup {
        id: popup
        toolbar: button.toolbar
        y: button.height
    }
}
