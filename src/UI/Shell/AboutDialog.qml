import QtQuick
import QtQuick.Controls

// The About box of the Help menu.
Dialog {
    objectName: "aboutDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "About Kestrune"
    standardButtons: Dialog.Ok

    Column {
        spacing: 6
        Label {
            text: "Kestrune"
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            text: "Direct"
            opacity: 0.7
        }
    }
}
