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
            objectName: "aboutVersion"
            // The program sets it from the build's version before the window is made.
            text: "Version " + Qt.application.version
        }
        Label {
            text: "Direct"
            opacity: 0.7
        }
    }
}
