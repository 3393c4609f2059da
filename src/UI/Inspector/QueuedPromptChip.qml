import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// One queued prompt in the strip: its place in the queue, a paperclip when it carries files, its
// preview cut to `previewWidth`, and the send-now and remove buttons with the same two in its menu.
Rectangle {
    id: chip

    required property int index
    // The queued prompt's roles: its id (a reserved name for a property), preview and attachments flag.
    required property var model
    readonly property string queuedId: chip.model.id
    readonly property string preview: chip.model.preview
    readonly property bool hasAttachments: chip.model.hasAttachments
    property real previewWidth: 220
    property bool canSendNow: false
    property bool canRemove: false

    signal sendNowRequested(string queuedId)
    signal removeRequested(string queuedId)

    readonly property int position: chip.index + 1

    implicitWidth: content.implicitWidth + 18
    implicitHeight: content.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
    Accessible.role: Accessible.ListItem
    Accessible.name: "Queued prompt " + chip.position + ": " + chip.preview

    Row {
        id: content
        x: 9
        y: 5
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(Theme.accent, 1.25) }
                GradientStop { position: 1; color: Theme.accent }
            }
            Text {
                objectName: "queuedPosition"
                anchors.centerIn: parent
                text: chip.position
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.Bold
                color: "white"
            }
        }
        Image {
            objectName: "queuedPaperclip"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.hasAttachments
            width: 11
            height: 11
            sourceSize.width: 22
            sourceSize.height: 22
            source: Symbol.url("paperclip", Theme.secondary)
        }
        Text {
            objectName: "queuedPreview"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.previewWidth)
            text: chip.preview
            font: Theme.caption
            color: Theme.primary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AbstractButton {
            id: queuedSendNowButton
            objectName: "queuedSendNow"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.canSendNow
            implicitWidth: 16
            implicitHeight: 16
            padding: 2
            Accessible.name: "Send now"
            onClicked: chip.sendNowRequested(chip.queuedId)
            contentItem: Image {
                sourceSize.width: 24
                sourceSize.height: 24
                source: Symbol.url("bolt.fill", Theme.orange)
            }
            HoverTip { text: "Send now — cancel current turn and run this (Ctrl+Return)" }
            background: FocusRing {
                visible: queuedSendNowButton.visualFocus
            }
        }
        AbstractButton {
            id: queuedRemoveButton
            objectName: "queuedRemove"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.canRemove
            implicitWidth: 16
            implicitHeight: 16
            padding: 3
            Accessible.name: "Remove from queue"
            onClicked: chip.removeRequested(chip.queuedId)
            contentItem: Image {
                sourceSize.width: 20
                sourceSize.height: 20
                source: Symbol.url("xmark", Theme.secondary)
            }
            HoverTip { text: "Remove from queue" }
            background: FocusRing {
                visible: queuedRemoveButton.visualFocus
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: chip.canSendNow || chip.canRemove
        onTapped: menu.popup()
    }

    FittedMenu {
        id: menu
        objectName: "queuedMenu"
        MenuItem {
            objectName: "queuedMenuSendNow"
            text: "Send now"
            visible: chip.canSendNow
            height: visible ? implicitHeight : 0
            onTriggered: chip.sendNowRequested(chip.queuedId)
        }
        MenuItem {
            id: removeItem
            objectName: "queuedMenuRemove"
            text: "Remove"
            visible: chip.canRemove
            height: visible ? implicitHeight : 0
            onTriggered: chip.removeRequested(chip.queuedId)
            contentItem: Text {
                text: removeItem.text
                font: removeItem.font
                color: Theme.red
                leftPadding: removeItem.leftPadding
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
