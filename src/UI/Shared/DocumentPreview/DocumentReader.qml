pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The full view of a document, filling what its host gives it: a PDF's pages in one column fitted to
// the width, a picture or SVG drawing fitted to the width and scrolling, another document's large
// thumbnail with a way to open it, or a note that the file cannot be shown.
Item {
    id: reader

    property alias url: readerModel.url

    objectName: "documentReader"

    DocumentReaderModel {
        id: readerModel
    }

    // One of these shows at a time; a view that goes takes its document with it.
    Repeater {
        model: readerModel.status === DocumentReaderModel.Status.loading ? 1 : 0
        delegate: Item {
            width: reader.width
            height: reader.height
            SteppedSpinner {
                implicitWidth: 28
                implicitHeight: 28
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Repeater {
        model: readerModel.view === DocumentReaderModel.View.pdf && readerModel.status === DocumentReaderModel.Status.ready ? 1 : 0
        delegate: Loader {
            objectName: "pdfReader"
            width: reader.width
            height: reader.height
            // Its document is made and kept by the model, which lets it outlive this view while pages
            // still draw.
            Component.onCompleted: setSource("PdfPages.qml", {
                document: readerModel.pdfDocument,
                name: readerModel.displayName
            })
        }
    }

    Repeater {
        model: readerModel.view === DocumentReaderModel.View.picture && readerModel.status === DocumentReaderModel.Status.ready ? 1 : 0
        delegate: Flickable {
            id: flick
            objectName: "pictureReader"
            width: reader.width
            height: reader.height
            contentWidth: width
            contentHeight: Math.max(height, shown.height)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            // Fitted to the width, never enlarged.
            ThumbnailImage {
                id: shown
                x: (flick.width - width) / 2
                y: Math.max(0, (flick.height - height) / 2)
                width: Math.min(flick.width, imageSize.width)
                height: imageSize.width > 0 ? width * imageSize.height / imageSize.width : 0
                image: readerModel.pictureImage
            }
        }
    }

    Repeater {
        model: readerModel.view === DocumentReaderModel.View.thumbnail && readerModel.status !== DocumentReaderModel.Status.loading ? 1 : 0
        delegate: Item {
            objectName: "thumbnailReader"
            width: reader.width
            height: reader.height

            ThumbnailImage {
                anchors.fill: parent
                anchors.margins: 24
                anchors.bottomMargin: openButton.height + 48
                visible: readerModel.status === DocumentReaderModel.Status.ready
                image: readerModel.pictureImage
            }

            Column {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -(openButton.height + 24) / 2
                spacing: 8
                visible: readerModel.status === DocumentReaderModel.Status.failed

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 48
                    sourceSize.width: 96
                    sourceSize.height: 96
                    source: Symbol.url(readerModel.kindIcon, Theme.tertiary)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: readerModel.displayName
                    font: Theme.headline
                    color: Theme.secondary
                }
            }

            Button {
                id: openButton
                objectName: "openInDefaultApp"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                text: "Open in Default App"
                onClicked: readerModel.openInDefaultApp()
            }
        }
    }

    Repeater {
        model: readerModel.view === DocumentReaderModel.View.unavailable || (readerModel.view !== DocumentReaderModel.View.thumbnail && readerModel.status === DocumentReaderModel.Status.failed) ? 1 : 0
        delegate: DocumentUnavailable {
            width: reader.width
            height: reader.height
            name: readerModel.displayName
        }
    }
}
