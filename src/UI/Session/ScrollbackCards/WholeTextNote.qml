import QtQuick
import Kestrune.Shared
import Kestrune.Session

// Under a card that shows only the start of its text: says so, and opens the whole text (written to
// a file of its own) in the desktop's application for it, by click, Return or Space; when none opens
// it, the window says so and offers its path and folder.
Item {
    id: note

    required property CardEntry entry

    objectName: "wholeTextNote"
    implicitHeight: words.implicitHeight + 8
    activeFocusOnTab: true

    Accessible.role: Accessible.Link
    Accessible.name: open.text
    Accessible.onPressAction: note.entry.openWholeBody()
    Keys.onReturnPressed: note.entry.openWholeBody()
    Keys.onEnterPressed: note.entry.openWholeBody()
    Keys.onSpacePressed: note.entry.openWholeBody()

    Connections {
        target: note.entry
        function onWholeBodyNotOpened(path: string) {
            Links.sayNotOpened(path);
        }
    }

    Row {
        id: words
        y: 4
        spacing: 6

        Text {
            text: "Only the start of this answer is shown."
            font: Theme.secondaryFont(ChatText.size)
            color: Theme.secondary
        }

        Text {
            id: open
            objectName: "openWholeText"
            text: "Open the whole answer"
            font.family: Theme.secondaryFont(ChatText.size).family
            font.pixelSize: Theme.secondaryFont(ChatText.size).pixelSize
            font.underline: note.activeFocus || area.containsMouse
            color: Theme.accent

            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: note.entry.openWholeBody()
            }
        }
    }
}
