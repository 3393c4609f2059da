import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// Stands in for the rules-file editor until its view is built: names the file it was opened on.
// `saved` carries the file's path, as the editor reports a save.
SheetFrame {
    id: sheet

    property string title
    property string path

    signal saved(string path)

    cancellable: true
    implicitWidth: 460
    implicitHeight: 240

    Label {
        text: "AgentsFileEditorSheet"
        font: Theme.headline
        color: Theme.primary
    }
    Label {
        objectName: "editorTitle"
        text: sheet.title
        font: Theme.body
        color: Theme.secondary
    }
}
