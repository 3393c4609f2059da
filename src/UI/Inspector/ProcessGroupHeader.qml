import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A chat's header in the grouped layout: its symbol, its title (pressed, it opens the chat) with
// "This chat" for the open one, and its count at the end.
Item {
    id: header

    required property string targetId
    required property string title
    required property bool isCurrent
    required property bool pressable
    required property string countText
    required property string accessibleLabel

    signal openRequested(string sessionId)

    // What the title button may take: the line less the symbol, the count and the spacing.
    readonly property real buttonRoom: header.width - 12 - 6 - count.implicitWidth - 6

    implicitHeight: line.implicitHeight + 4
    Accessible.role: Accessible.Heading
    Accessible.name: header.accessibleLabel

    TextMetrics {
        id: thisChat
        text: "This chat"
        font.family: Theme.caption2.family
        font.pixelSize: Theme.caption2.pixelSize
        font.weight: Font.Medium
    }

    Row {
        id: line
        y: 4
        width: header.width
        spacing: 6

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            sourceSize.width: 24
            sourceSize.height: 24
            source: Symbol.url("bubble.left.and.bubble.right", header.isCurrent ? Theme.accent : Theme.secondary)
        }

        AbstractButton {
            id: groupTitleButton
            objectName: "groupTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, header.buttonRoom)
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            padding: 0
            enabled: header.pressable
            onClicked: header.openRequested(header.targetId)

            contentItem: Row {
                spacing: 6
                Text {
                    objectName: "groupTitleText"
                    width: Math.min(implicitWidth, header.buttonRoom - (header.isCurrent ? thisChat.width + 6 : 0))
                    text: header.title
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "thisChat"
                    visible: header.isCurrent
                    text: "This chat"
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.Medium
                    color: Theme.tertiary
                }
            }

            HoverTip { text: header.isCurrent ? "This is the open chat" : "Open this chat" }
            background: FocusRing {
                visible: groupTitleButton.visualFocus
            }
        }
    }

    Text {
        id: count
        objectName: "groupCount"
        anchors.right: header.right
        y: 4 + (line.height - height) / 2
        text: header.countText
        font: Theme.caption2
        color: Theme.tertiary
    }
}
