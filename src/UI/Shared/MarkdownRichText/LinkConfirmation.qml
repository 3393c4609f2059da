import QtQuick
import QtQuick.Controls
import QtQml
import Kestrune.Shared

// Asks before a link of another scheme (mailto:, an application's own) is opened. A window that
// shows markdown holds one.
Dialog {
    id: dialog

    property string address

    objectName: "linkConfirmation"
    title: "Open " + dialog.address + "?"
    standardButtons: Dialog.Open | Dialog.Cancel
    modal: true
    anchors.centerIn: parent
    onAccepted: Links.openConfirmed(dialog.address)

    Connections {
        target: Links
        function onConfirmationRequested(address: string) {
            dialog.address = address;
            dialog.open();
        }
    }
}
