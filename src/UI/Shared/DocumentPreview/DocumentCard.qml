pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A document named in the chat: its kind and name, a PDF's page count, an "Open" button and a large
// thumbnail of its first page. A click opens it (the lightbox's reader, or the default app); the
// context menu offers the rest.
Rectangle {
    id: card

    property alias target: cardModel.target
    property alias title: cardModel.title
    property alias opensFullView: cardModel.opensFullView
    readonly property DocumentCardModel documentModel: cardModel

    // The lightbox item of the document, for the holder to present.
    signal opened(mediaItem item)

    objectName: "documentCard"
    implicitHeight: content.implicitHeight + 24
    radius: 14
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
    border.width: Theme.hairlineWidth
    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)

    Accessible.role: Accessible.Button
    Accessible.name: cardModel.displayTitle
    Accessible.description: "Opens the document viewer"
    Accessible.onPressAction: cardModel.open()

    DocumentCardModel {
        id: cardModel
        onOpened: item => card.opened(item)
    }

    MouseArea {
        objectName: "cardArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                menu.popup();
            } else {
                cardModel.open();
            }
        }
        onPressAndHold: menu.popup()
    }

    Column {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        Item {
            width: content.width
            height: Math.max(titleText.implicitHeight, openButton.height)

            Image {
                id: kindSymbol
                anchors.verticalCenter: parent.verticalCenter
                width: 13
                height: 13
                sourceSize.width: 26
                sourceSize.height: 26
                source: Symbol.url(cardModel.kindIcon, Theme.secondary)
            }

            Text {
                id: titleText
                objectName: "documentTitle"
                anchors.verticalCenter: parent.verticalCenter
                x: kindSymbol.width + 8
                width: Math.min(implicitWidth, parent.width - x - (pages.visible ? pages.width + 8 : 0) - openButton.width - 8)
                textFormat: Text.PlainText
                text: cardModel.displayTitle
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }

            Text {
                id: pages
                objectName: "pageCount"
                anchors.verticalCenter: parent.verticalCenter
                x: titleText.x + titleText.width + 8
                visible: text !== ""
                text: cardModel.pageCountText
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.Medium
                color: Theme.tertiary
            }

            Item {
                id: openButton
                objectName: "openButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: openRow.implicitWidth + 8
                height: openRow.implicitHeight + 6

                Row {
                    id: openRow
                    anchors.centerIn: parent
                    spacing: 4

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 10
                        sourceSize.width: 20
                        sourceSize.height: 20
                        source: Symbol.url("arrow.up.left.and.arrow.down.right", Theme.tertiary)
                    }
                    Text {
                        text: "Open"
                        font.family: Theme.caption2.family
                        font.pixelSize: Theme.caption2.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.tertiary
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: cardModel.open()
                }
            }
        }

        Rectangle {
            id: preview
            objectName: "documentPreview"
            width: content.width
            height: cardModel.previewHeight
            radius: 10
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.08 : 0.04)
            border.width: Theme.hairlineWidth
            border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06)
            clip: true

            ThumbnailImage {
                objectName: "thumbnail"
                anchors.fill: parent
                anchors.margins: 8
                visible: cardModel.status === DocumentCardModel.Status.thumbnail
                image: cardModel.thumbnailImage
            }

            Column {
                objectName: "failedLabel"
                anchors.centerIn: parent
                spacing: 6
                visible: cardModel.status === DocumentCardModel.Status.failed

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 22
                    height: 22
                    sourceSize.width: 44
                    sourceSize.height: 44
                    source: Symbol.url(cardModel.kindIcon, Theme.tertiary)
                }
                Text {
                    objectName: "kindLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: cardModel.kindLabel
                    font: Theme.caption
                    color: Theme.secondary
                }
            }

            SteppedSpinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                running: visible
                visible: cardModel.status === DocumentCardModel.Status.loading
            }
        }
    }

    FittedMenu {
        id: menu
        objectName: "documentMenu"

        Instantiator {
            model: card.documentModel.menuItems
            delegate: MenuItem {
                required property string modelData
                required property int index
                text: modelData
                onTriggered: card.documentModel.trigger(index)
            }
            onObjectAdded: (index, item) => menu.insertItem(index, item as MenuItem)
            onObjectRemoved: (index, item) => menu.removeItem(item as MenuItem)
        }
    }
}
