pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Kestrune.Shared
import Kestrune.Sheets

// The file chooser of "Attach Files" where the desktop offers none that picks several files (Qt's own
// chooser picks one): a folder's entries, folders first, of which any number of files are chosen.
// A click chooses one file, Ctrl+click adds or removes one, Shift+click chooses the run from the last
// one clicked; the keys do the same with Up and Down, Space, Shift+Up and Shift+Down, and Ctrl+A
// chooses every file. A double click or Return opens a folder; on a file they attach what is chosen.
// Backspace goes to the enclosing folder. `chosen(urls)` gives the files when the sheet is accepted;
// `openAt` shows it at a folder, where it opens again next time.
SheetPopup {
    id: sheet

    property url folder
    // The chosen files' URLs, as keys of an object that is replaced on each change so rows follow it.
    property var choice: ({})
    readonly property var chosenUrls: Object.keys(sheet.choice)
    property int anchorRow: -1

    signal chosen(var urls)

    function openAt(folder: url) {
        if (String(sheet.folder) === "")
            sheet.showFolder(folder);
        sheet.open();
    }

    function showFolder(folder: url) {
        sheet.folder = folder;
        sheet.choice = {};
        sheet.anchorRow = -1;
        list.currentIndex = -1;
    }

    function isFolder(row: int): bool {
        return entries.get(row, "fileIsDir") === true;
    }

    // Chooses the files of rows `first` to `last`, on top of what is chosen when `adding`.
    function choose(first: int, last: int, adding: bool) {
        const next = adding ? Object.assign({}, sheet.choice) : {};
        for (let row = Math.min(first, last); row <= Math.max(first, last); ++row) {
            if (!sheet.isFolder(row))
                next[String(entries.get(row, "fileUrl"))] = true;
        }
        sheet.choice = next;
    }

    function toggle(row: int) {
        if (row < 0 || sheet.isFolder(row))
            return;
        const next = Object.assign({}, sheet.choice);
        const key = String(entries.get(row, "fileUrl"));
        if (next[key])
            delete next[key];
        else
            next[key] = true;
        sheet.choice = next;
        sheet.anchorRow = row;
    }

    // A row reached by a click or a key: `extend` chooses the run from the anchor, `add` keeps the
    // choice and flips this row, neither chooses this row alone.
    function reach(row: int, extend: bool, add: bool) {
        list.currentIndex = row;
        if (extend && sheet.anchorRow >= 0) {
            sheet.choose(sheet.anchorRow, row, add);
        } else if (add) {
            sheet.toggle(row);
        } else {
            sheet.choose(row, row, false);
            sheet.anchorRow = row;
        }
    }

    // Return and a double click: into a folder, or the choice (with this file) is attached.
    function activate(row: int) {
        if (row < 0)
            return;
        if (sheet.isFolder(row)) {
            sheet.showFolder(entries.get(row, "fileUrl"));
            return;
        }
        if (!sheet.choice[String(entries.get(row, "fileUrl"))])
            sheet.toggle(row);
        sheet.attach();
    }

    function attach() {
        if (sheet.chosenUrls.length === 0)
            return;
        const urls = sheet.chosenUrls.map(text => Qt.url(text));
        sheet.close();
        sheet.chosen(urls);
    }

    function goUp() {
        const path = String(sheet.folder);
        const cut = path.lastIndexOf("/");
        if (cut > "file://".length)
            sheet.showFolder(Qt.url(path.substring(0, cut)));
        else if (path !== "file:///")
            sheet.showFolder(Qt.url("file:///"));
    }

    onOpened: list.forceActiveFocus()

    FolderListModel {
        id: entries
        folder: sheet.folder
        showDirsFirst: true
        sortCaseSensitive: false
    }

    SheetFrame {
        id: frame

        anchors.fill: parent
        minimumWidth: 560
        acceptable: sheet.chosenUrls.length > 0
        cancellable: true
        onAccepted: sheet.attach()
        onCancelled: sheet.close()

        SheetTitle {
            text: "Attach Files"
            symbol: "paperclip"
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            GlassButton {
                objectName: "attachFilesUp"
                systemName: "chevron.up"
                Accessible.name: "Enclosing folder"
                enabled: String(sheet.folder) !== "file:///"
                onClicked: sheet.goUp()
            }
            Text {
                objectName: "attachFilesFolder"
                // Shown as it will be read: characters that act or draw as nothing are spelled out.
                text: Links.shownAddress(decodeURIComponent(String(sheet.folder).replace(/^file:\/\//, "")))
                textFormat: Text.PlainText
                font: Theme.callout
                color: Theme.secondary
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }

        ListView {
            id: list
            objectName: "attachFilesList"
            model: entries
            clip: true
            focus: true
            currentIndex: -1
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.preferredHeight: 320
            ScrollBar.vertical: ScrollBar {}

            Keys.onPressed: event => {
                const shift = (event.modifiers & Qt.ShiftModifier) !== 0;
                const ctrl = (event.modifiers & Qt.ControlModifier) !== 0;
                const step = event.key === Qt.Key_Down ? 1 : event.key === Qt.Key_Up ? -1 : 0;
                if (step !== 0 && list.count > 0) {
                    const row = Math.max(0, Math.min(list.count - 1, list.currentIndex + step));
                    if (shift && sheet.anchorRow < 0)
                        sheet.anchorRow = Math.max(0, list.currentIndex);
                    if (ctrl)
                        list.currentIndex = row;
                    else
                        sheet.reach(row, shift, false);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Space && list.currentIndex >= 0) {
                    sheet.toggle(list.currentIndex);
                    event.accepted = true;
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                           && list.currentIndex >= 0 && sheet.isFolder(list.currentIndex)) {
                    sheet.activate(list.currentIndex);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Backspace) {
                    sheet.goUp();
                    event.accepted = true;
                } else if (event.matches(StandardKey.SelectAll)) {
                    sheet.choose(0, list.count - 1, false);
                    event.accepted = true;
                }
            }

            delegate: Rectangle {
                id: row

                required property int index
                required property string fileName
                required property url fileUrl
                required property bool fileIsDir
                readonly property bool isChosen: sheet.choice[String(row.fileUrl)] === true

                objectName: "attachFilesRow_" + row.fileName
                width: ListView.view.width
                height: 30
                radius: 6
                color: row.isChosen ? Theme.selectedRow : "transparent"
                border.width: row.ListView.isCurrentItem && list.activeFocus ? 1 : 0
                border.color: Theme.focusRing
                Accessible.role: Accessible.ListItem
                Accessible.name: row.fileName
                Accessible.selected: row.isChosen

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8

                    Image {
                        source: Symbol.url(row.fileIsDir ? "folder" : "doc", Theme.secondary)
                        sourceSize.width: 32
                        sourceSize.height: 32
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    Text {
                        text: Links.shownAddress(row.fileName)
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.primary
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                    Image {
                        visible: row.isChosen
                        source: Symbol.url("checkmark", Theme.accent)
                        sourceSize.width: 28
                        sourceSize.height: 28
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: mouse => {
                        list.forceActiveFocus();
                        sheet.reach(row.index, (mouse.modifiers & Qt.ShiftModifier) !== 0,
                                    (mouse.modifiers & Qt.ControlModifier) !== 0);
                    }
                    onDoubleClicked: sheet.activate(row.index)
                }
            }
        }

        Text {
            objectName: "attachFilesCount"
            text: sheet.chosenUrls.length === 0 ? "Choose files; Ctrl+click or Shift+click for more than one."
                : sheet.chosenUrls.length === 1 ? "1 file chosen" : sheet.chosenUrls.length + " files chosen"
            font: Theme.caption
            color: Theme.tertiary
            Layout.fillWidth: true
        }

        footer: RowLayout {
            spacing: 10
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "attachFilesCancel"
                text: "Cancel"
                onClicked: sheet.close()
            }
            SheetButton {
                objectName: "attachFilesAttach"
                text: "Attach"
                prominent: true
                enabled: sheet.chosenUrls.length > 0
                onClicked: sheet.attach()
            }
        }
    }
}
