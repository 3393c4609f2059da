import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Session

// The prompt pinned above the scrollback: a mark, the prompt's first two lines and its time of day,
// over the bar's own shade with a hairline along the bottom.
Item {
    id: header
    objectName: "pinnedPromptHeader"

    property string text
    property date timestamp

    implicitHeight: row.implicitHeight + 10 + 11
    Accessible.role: Accessible.StaticText
    Accessible.name: "Pinned prompt"
    Accessible.description: header.text

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.wash
        opacity: Theme.dark ? 0.22 : 0.14
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 0.5
        color: Theme.hairline
    }

    RowLayout {
        id: row
        x: 28
        y: 10
        width: parent.width - 56
        spacing: 8

        Text {
            text: "›"
            font.pixelSize: 15
            font.bold: true
            color: Theme.accent
            horizontalAlignment: Text.AlignHCenter
            Layout.preferredWidth: 12
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: -0.5
            Accessible.ignored: true
        }
        Text {
            objectName: "pinnedPromptText"
            text: header.text
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.DemiBold
            color: Theme.primary
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            objectName: "pinnedPromptTime"
            // As the prompt's bubble tells it: the locale's own digits and day-half words.
            text: CardActions.shortTime(header.timestamp)
            font: Theme.caption2
            color: Theme.tertiary
            Layout.alignment: Qt.AlignTop
        }
    }
}
