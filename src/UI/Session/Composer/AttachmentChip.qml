pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Session

// One attachment: a spinner while it prepares, else its thumbnail or symbol, then its name, and a
// remove button. A click opens it; the menu previews, shows it in the file manager, copies its
// path or removes it.
Rectangle {
    id: chip

    required property AttachmentListModel attachments
    required property string attachmentId
    required property string displayName
    required property bool isPreparing
    required property string pictureSource
    required property string symbolName
    required property string tooltip
    required property var menuItems

    objectName: "kestrune.composer.chip." + displayName
    implicitWidth: content.implicitWidth + 8 + 6
    implicitHeight: content.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.07)
    Accessible.role: Accessible.Button
    Accessible.name: chip.displayName

    Row {
        id: content
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Item {
            id: openArea
            width: label.implicitWidth + 18 + 6
            height: 18

            SteppedSpinner {
                objectName: "preparing"
                visible: chip.isPreparing
                running: visible
                width: 18
                height: 18
                tint: Theme.secondary
            }
            Image {
                objectName: "thumbnail"
                visible: !chip.isPreparing && chip.pictureSource !== ""
                source: chip.pictureSource
                width: 18
                height: 18
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: 36
                sourceSize.height: 36
                smooth: true
                layer.enabled: true
            }
            Image {
                objectName: "symbol"
                visible: !chip.isPreparing && chip.pictureSource === ""
                source: Symbol.url(chip.symbolName, Theme.secondary)
                width: 14
                height: 14
                x: 2
                anchors.verticalCenter: parent.verticalCenter
                sourceSize.width: 28
                sourceSize.height: 28
            }
            Label {
                id: label
                x: 18 + 6
                anchors.verticalCenter: parent.verticalCenter
                text: chip.displayName
                font: Theme.caption
                color: Theme.primary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                width: Math.min(implicitWidth, 220)
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        menu.popup();
                    else
                        chip.attachments.open(chip.attachmentId);
                }
            }
            HoverTip {
                text: chip.tooltip
            }
        }

        Item {
            width: 18
            height: 18
            Image {
                anchors.centerIn: parent
                source: Symbol.url("xmark.circle.fill", Theme.secondary)
                width: 14
                height: 14
                sourceSize.width: 28
                sourceSize.height: 28
            }
            MouseArea {
                objectName: "remove"
                anchors.fill: parent
                onClicked: chip.attachments.remove(chip.attachmentId)
                Accessible.role: Accessible.Button
                Accessible.name: "Remove " + chip.displayName
            }
            HoverTip {
                text: "Remove attachment"
            }
        }
    }

    FittedMenu {
        id: menu
        objectName: "menu"

        Instantiator {
            model: chip.menuItems
            delegate: MenuItem {
                required property string modelData
                text: modelData
                // "Remove" reads as what it does. Fusion draws an item's label in the text colour, the
                // basic style in the window text colour.
                palette.text: modelData === "Remove" ? Theme.red : Theme.primary
                palette.windowText: modelData === "Remove" ? Theme.red : Theme.primary
                visible: modelData !== "-"
                height: visible ? implicitHeight : 0
                onTriggered: chip.act(modelData)
            }
            onObjectAdded: (index, item) => menu.insertItem(index, item as MenuItem)
            onObjectRemoved: (index, item) => menu.removeItem(item as MenuItem)
        }
    }

    function act(item: string) {
        switch (item) {
        case "Preview":
            chip.attachments.open(chip.attachmentId);
            break;
        case "Show in File Manager":
            chip.attachments.revealInFileManager(chip.attachmentId);
            break;
        case "Copy Path":
            chip.attachments.copyPath(chip.attachmentId);
            break;
        case "Remove":
            chip.attachments.remove(chip.attachmentId);
            break;
        }
    }
}
