pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Kestrune.Shared

// One picture, SVG drawing or document large, over the window: zoom and pan for pictures (pinch or
// Ctrl+wheel, drag, double tap), copy and save, open and show for documents. Escape and the close
// button ask the holder to let go of the item (`closeRequested`).
Popup {
    id: lightbox

    property mediaItem item

    signal closeRequested()

    readonly property MediaLightboxModel model: lightboxModel
    readonly property bool pictureMode: lightboxModel.mode === MediaLightboxModel.Picture

    objectName: "mediaLightbox"
    parent: Overlay.overlay
    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, Math.max(720, Math.min(960, parent.width * 0.8)), 1400) : 960
    height: parent ? Math.min(parent.height - 32, Math.max(480, Math.min(680, parent.height * 0.8)), 1000) : 680
    onClosed: lightbox.closeRequested()

    background: Rectangle {
        radius: 16
        color: Theme.window
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline
    }

    MediaLightboxModel {
        id: lightboxModel
        item: lightbox.item
    }

    Item {
        anchors.fill: parent
        clip: true

        ChromeBar {
            id: header
            edge: "top"
            radius: 16
            width: parent.width
            height: 52

            Text {
                objectName: "lightboxTitle"
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: headerActions.x - x - 12
                text: lightboxModel.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.headline
                color: Theme.primary
            }

            Row {
                id: headerActions
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 16
                spacing: 12

                MediaTextButton {
                    objectName: "resetButton"
                    visible: lightbox.pictureMode
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Reset"
                    systemName: "arrow.counterclockwise"
                    onClicked: lightboxModel.resetZoom()
                    HoverTip { text: "Reset zoom" }
                }
                Text {
                    objectName: "zoomText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: lightboxModel.mode !== MediaLightboxModel.Svg
                    text: lightbox.pictureMode ? lightboxModel.zoomText : "Preview"
                    font: Theme.callout
                    color: Theme.secondary
                }
                GlassButton {
                    objectName: "closeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "xmark"
                    onClicked: lightbox.close()
                    HoverTip { text: "Close" }
                }
            }
        }

        Item {
            id: stage
            objectName: "stage"
            anchors.top: header.bottom
            anchors.bottom: footer.top
            width: parent.width
            clip: true

            readonly property MediaImageLoader loader: lightboxModel.picture
            readonly property bool ready: loader.status === MediaImageLoader.Ready

            Image {
                id: picture
                objectName: "lightboxPicture"
                visible: lightbox.pictureMode && stage.ready
                readonly property real fit: stage.ready && stage.loader.pictureWidth > 0
                    ? Math.min(1, (stage.width - 32) / stage.loader.pictureWidth,
                               (stage.height - 32) / stage.loader.pictureHeight) : 1
                width: stage.loader.pictureWidth * fit
                height: stage.loader.pictureHeight * fit
                x: (stage.width - width) / 2 + lightboxModel.offsetX
                y: (stage.height - height) / 2 + lightboxModel.offsetY
                scale: lightboxModel.scale
                source: lightbox.pictureMode ? stage.loader.pictureUrl : ""
                // Large enough to zoom into, small enough to upload at once: a 24-megapixel photo
                // is scaled down on the workers rather than sent whole to the graphics card.
                sourceSize.width: 4096
                sourceSize.height: 4096
                fillMode: Image.PreserveAspectFit
                smooth: true
                asynchronous: true
            }

            SvgSnapshotView {
                visible: lightboxModel.mode === MediaLightboxModel.Svg
                anchors.fill: parent
                anchors.margins: 16
                svgSource: visible ? lightbox.item.svgSource : ""
            }

            DocumentReader {
                objectName: "documentSlot"
                visible: lightboxModel.mode === MediaLightboxModel.Document
                anchors.fill: parent
                url: visible ? lightbox.item.url : ""
            }

            Row {
                objectName: "pictureState"
                visible: lightbox.pictureMode && !stage.ready
                anchors.centerIn: parent
                spacing: 8
                SteppedSpinner {
                    visible: stage.loader.status === MediaImageLoader.Loading
                    running: visible
                    width: 20
                    height: 20
                    tint: Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: stage.loader.status === MediaImageLoader.Failed
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Couldn't load image"
                    font: Theme.callout
                    color: Theme.secondary
                }
                MediaTextButton {
                    objectName: "lightboxLoadButton"
                    visible: stage.loader.status === MediaImageLoader.AwaitingClick
                    text: stage.loader.loadLabel
                    systemName: "arrow.down.circle"
                    prominent: true
                    onClicked: stage.loader.load()
                }
            }

            PinchHandler {
                target: null
                enabled: lightbox.pictureMode
                onActiveScaleChanged: if (active) lightboxModel.pinchChanged(activeScale)
                onActiveChanged: if (!active) lightboxModel.pinchEnded()
            }
            DragHandler {
                target: null
                enabled: lightbox.pictureMode
                dragThreshold: 10
                onTranslationChanged: if (active) lightboxModel.dragChanged(translation.x, translation.y)
                onActiveChanged: if (!active) lightboxModel.dragEnded()
            }
            TapHandler {
                enabled: lightbox.pictureMode
                onDoubleTapped: lightboxModel.toggleZoom()
            }
            WheelHandler {
                enabled: lightbox.pictureMode
                acceptedModifiers: Qt.ControlModifier
                target: null
                onWheel: event => lightboxModel.wheelZoom(event.angleDelta.y / 120)
            }
        }

        ChromeBar {
            id: footer
            edge: "bottom"
            radius: 16
            anchors.bottom: parent.bottom
            width: parent.width
            height: 52

            Text {
                objectName: "footerMessage"
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: footerActions.x - x - 12
                text: lightboxModel.footerMessage
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.callout
                color: Theme.red
            }

            Row {
                id: footerActions
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 16
                spacing: 8

                MediaTextButton {
                    visible: lightboxModel.mode === MediaLightboxModel.Document
                    text: "Open in Default App"
                    onClicked: lightboxModel.openInDefaultApp()
                }
                MediaTextButton {
                    visible: lightboxModel.mode === MediaLightboxModel.Document && lightboxModel.documentIsLocal
                    text: "Show in File Manager"
                    onClicked: lightboxModel.showInFileManager()
                }
                MediaTextButton {
                    objectName: "copyButton"
                    visible: lightbox.pictureMode && stage.ready
                    text: "Copy"
                    onClicked: lightboxModel.copyImage()
                }
                MediaTextButton {
                    objectName: "copySvgButton"
                    visible: lightboxModel.mode === MediaLightboxModel.Svg
                    text: "Copy SVG"
                    onClicked: lightboxModel.copySvg()
                }
                MediaTextButton {
                    objectName: "saveButton"
                    visible: (lightbox.pictureMode && stage.ready) || lightboxModel.mode === MediaLightboxModel.Svg
                    enabled: !lightboxModel.saving
                    prominent: true
                    text: lightboxModel.mode === MediaLightboxModel.Svg ? "Save SVG…" : "Save…"
                    onClicked: saveDialog.open()
                }
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: lightboxModel.mode === MediaLightboxModel.Svg ? ["SVG drawing (*.svg)"] : ["PNG image (*.png)"]
        currentFolder: lightboxModel.saveFolder
        selectedFile: lightboxModel.saveFolder + "/" + lightboxModel.proposedFileName
        onAccepted: lightboxModel.save(saveDialog.selectedFile)
    }
}
