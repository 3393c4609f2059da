import QtQuick
import Kestrune.Shared
import Kestrune.Sheets

// Asks before a link of another scheme (mailto:, an application's own) is opened, naming the link
// as it will be opened: what acts in it (bidi controls, zero-width characters) drawn visibly, a long
// one wrapped in its box and scrolled with its note. A window that shows markdown holds one.
ConfirmationDialog {
    id: dialog

    property string address

    objectName: "linkConfirmation"
    question: "Open this link?"
    message: "It opens outside Kestrune, in the application your desktop has for links of its kind."
    detail: Links.shownAddress(dialog.address)
    confirmLabel: "Open"
    minimumWidth: 540
    onAccepted: Links.openConfirmed(dialog.address)

    Connections {
        target: Links
        function onConfirmationRequested(address: string) {
            dialog.address = address;
            dialog.open();
        }
    }
}
