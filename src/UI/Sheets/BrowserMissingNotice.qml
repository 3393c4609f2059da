import QtQuick
import Kestrune.Shared
import Kestrune.Sheets

// Says that a clicked web address found no browser to open it, names the address as it would have
// been opened, and offers to copy it for a browser started by hand. A window that shows markdown
// holds one.
ConfirmationDialog {
    id: notice

    property string address

    objectName: "browserMissingNotice"
    question: "No browser could be started"
    message: "Kestrune found no web browser on this computer to open the link. Copy its address to open it elsewhere."
    detail: Links.shownAddress(notice.address)
    confirmLabel: "Copy Address"
    minimumWidth: 540
    onAccepted: MediaItems.copyText(notice.address)

    Connections {
        target: Links
        function onBrowserMissing(address: string) {
            notice.address = address;
            notice.open();
        }
    }
}
