import QtQuick
import Kestrune.Shared
import Kestrune.Sheets

// Says that a file the program wrote for the user (an answer's whole text) found no application to
// open it, names its path, and offers to copy the path or show the file in its folder. A window that
// shows cards holds one.
ConfirmationDialog {
    id: notice

    property string path

    objectName: "applicationMissingNotice"
    question: "No application could open the file"
    message: "Kestrune found no application on this computer to open it. Copy its path, or show it in its folder, to open it elsewhere."
    detail: Links.shownAddress(notice.path)
    confirmLabel: "Copy Path"
    alternativeLabel: "Show in Folder"
    minimumWidth: 540
    onAccepted: MediaItems.copyText(notice.path)
    onAlternativeChosen: Links.reveal(notice.path)

    Connections {
        target: Links
        function onApplicationMissing(path: string) {
            notice.path = path;
            notice.open();
        }
    }
}
