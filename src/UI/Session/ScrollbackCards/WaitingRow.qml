import QtQuick
import Kestrune.Shared

// A small spinner and a line in the secondary colour: a card still waiting for its text.
Row {
    id: row

    property string text
    property font font: Theme.secondaryFont(ChatText.size)

    spacing: 8

    SteppedSpinner {
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 14
        implicitHeight: 14
        running: row.visible
        tint: Theme.secondary
    }

    Text {
        objectName: "waitingText"
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        font: row.font
        color: Theme.secondary
    }
}
