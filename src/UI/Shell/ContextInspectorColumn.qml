import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Inspector
import Kestrune.Shared
import Kestrune.Shell

// The context inspector pane's column: its title, the close button that clears the inspector flag
// (a split pane cannot be dragged shut) and the inspector's sections.
ColumnLayout {
    id: column

    required property RootViewModel model

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 6
        Layout.topMargin: 6
        Label {
            text: "Context"
            font: Theme.headline
            color: Theme.primary
            Layout.fillWidth: true
        }
        ToolButton {
            objectName: "inspectorCloseButton"
            icon.source: Symbol.url("xmark", Theme.secondary)
            icon.color: "transparent"
            icon.width: 12
            icon.height: 12
            display: AbstractButton.IconOnly
            text: "Close Context inspector"
            Accessible.name: "Close Context inspector"
            onClicked: column.model.closeInspector()
        }
    }

    SessionInspector {
        objectName: "inspectorContent"
        app: AppModel
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
