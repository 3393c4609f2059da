import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Shell

// A sidebar row's rename field, made while the row is renamed only. It starts with the draft (the
// title) selected and the focus; Return commits, Escape cancels. When it goes, the focus goes back
// to the list that holds the row.
TextField {
    id: field
    objectName: "renameField"

    required property SidebarModel sidebar

    placeholderText: "Session title"
    font.pixelSize: Theme.body.pixelSize
    font.family: Theme.body.family
    font.weight: Font.DemiBold
    color: Theme.primary
    placeholderTextColor: Theme.tertiary
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    background: FieldBackground {
        radius: 6
        focused: field.activeFocus
    }
    Component.onCompleted: {
        field.text = field.sidebar.renameDraft
        field.forceActiveFocus()
        field.selectAll()
    }
    onTextEdited: field.sidebar.renameDraft = field.text
    Keys.onReturnPressed: field.sidebar.commitRename()
    Keys.onEnterPressed: field.sidebar.commitRename()
    Keys.onEscapePressed: field.sidebar.cancelRename()
}
