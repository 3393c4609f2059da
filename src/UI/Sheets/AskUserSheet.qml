import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// Stands in for the sheet until its view is built; the window's sheet host shows it from its flag or
// pending value like the finished sheet.
SheetFrame {
    id: sheet
    property var prompt
    cancellable: true
    implicitWidth: 460
    implicitHeight: 240

    Label {
        text: "AskUserSheet"
        font: Theme.headline
        color: Theme.primary
    }
}
