pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A picture or SVG drawing shown inline: a header with its symbol, title and an open button, then the
// media (the picture fitted to the width and at most `maxHeight` high, the drawing at most 280) or a
// row saying where it stands: loading, waiting for the click that fetches it, or failed (a picture
// that did not load, a drawing that did not render).
Rectangle {
    id: card

    // The picture's loader; null for SVG source.
    property MediaImageLoader loader: null
    property string svgSource
    property string title
    property real maxHeight: 360

    // The user opened the media full size.
    signal openRequested(mediaItem item)

    readonly property bool hasPicture: card.loader !== null && card.loader.status === MediaImageLoader.Ready
    readonly property bool svgFailed: !card.hasPicture && drawing.failed

    function openFullView() {
        if (card.hasPicture)
            card.openRequested(card.loader.openItem(card.title));
        else if (card.svgSource !== "")
            card.openRequested(MediaItems.svg(card.svgSource, card.title));
    }

    objectName: "mediaImageView"
    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
    Accessible.role: Accessible.Button
    Accessible.name: card.title
    Accessible.description: "Opens full view"

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8

        Row {
            width: column.width
            spacing: 8

            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 13
                height: 13
                sourceSize.width: 26
                sourceSize.height: 26
                source: Symbol.url(card.svgSource !== "" ? "square.on.circle" : "photo", Theme.secondary)
            }
            Text {
                objectName: "mediaTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - 13 - openButton.width - 16
                elide: Text.ElideRight
                text: card.title
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            AbstractButton {
                id: openButton
                objectName: "openButton"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                onClicked: card.openFullView()
                contentItem: Row {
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
                        font.pixelSize: Theme.caption2.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.tertiary
                    }
                }
                background: FocusRing {
                    visible: openButton.visualFocus
                }
            }
        }

        Item {
            id: media
            objectName: "media"
            width: column.width
            height: card.hasPicture ? picture.height
                                    : card.svgSource !== "" && !card.svgFailed ? Math.min(card.maxHeight, 280)
                                                                               : stateRow.height + 40

            RoundedPicture {
                id: picture
                objectName: "picture"
                visible: card.hasPicture
                readonly property real aspect: card.hasPicture && card.loader.pictureWidth > 0
                                               ? card.loader.pictureHeight / card.loader.pictureWidth : 1
                height: Math.min(card.maxHeight, media.width * aspect)
                width: height / aspect
                // Drawn at the shown size: a 24-megapixel photo stays a small texture.
                source: card.hasPicture ? card.loader.pictureUrl : ""
                radius: 12
            }

            SvgSnapshotView {
                id: drawing
                objectName: "drawing"
                visible: card.svgSource !== "" && !card.hasPicture && !card.svgFailed
                // Fitted into the media and centred, never drawn larger than rendered (a blur).
                anchors.centerIn: parent
                width: implicitWidth > 0 ? Math.min(media.width, implicitWidth) : media.width
                height: implicitHeight > 0 ? Math.min(media.height, implicitHeight) : media.height
                svgSource: card.hasPicture ? "" : card.svgSource
                radius: 12
            }

            Row {
                id: stateRow
                objectName: "stateRow"
                visible: !card.hasPicture && (card.svgSource === "" || card.svgFailed)
                anchors.centerIn: parent
                spacing: 8
                readonly property int status: card.svgFailed ? MediaImageLoader.Failed
                                                              : card.loader ? card.loader.status : MediaImageLoader.None

                SteppedSpinner {
                    objectName: "loadingSpinner"
                    visible: stateRow.status === MediaImageLoader.Loading || stateRow.status === MediaImageLoader.None
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                }
                Image {
                    visible: stateRow.status === MediaImageLoader.Failed
                    anchors.verticalCenter: parent.verticalCenter
                    width: 13
                    height: 13
                    sourceSize.width: 26
                    sourceSize.height: 26
                    source: Symbol.url("exclamationmark.triangle.fill", Theme.secondary)
                }
                Text {
                    objectName: "stateText"
                    visible: stateRow.status !== MediaImageLoader.AwaitingClick
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.svgFailed ? "Couldn’t render SVG"
                                         : stateRow.status === MediaImageLoader.Failed ? "Couldn't load image" : "Loading…"
                    font: Theme.caption
                    color: Theme.secondary
                }
                MediaTextButton {
                    objectName: "loadButton"
                    visible: stateRow.status === MediaImageLoader.AwaitingClick
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.loader ? card.loader.loadLabel : ""
                    systemName: "arrow.down.circle"
                    prominent: true
                    font: Theme.caption
                    onClicked: card.loader.load()
                }
            }

            Rectangle {
                width: card.hasPicture ? picture.width : media.width
                height: media.height
                radius: 12
                color: "transparent"
                border.width: Theme.hairlineWidth
                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
            }

            TapHandler {
                acceptedButtons: Qt.LeftButton
                onTapped: card.openFullView()
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: menu.popup()
            }
        }
    }

    FittedMenu {
        id: menu
        MenuItem {
            text: "Open Full View"
            onTriggered: card.openFullView()
        }
        MenuItem {
            text: "Copy Image"
            visible: card.hasPicture
            height: visible ? implicitHeight : 0
            onTriggered: card.loader.copyImage()
        }
        MenuItem {
            text: "Copy SVG"
            visible: card.svgSource !== ""
            height: visible ? implicitHeight : 0
            onTriggered: MediaItems.copyText(card.svgSource)
        }
    }
}
