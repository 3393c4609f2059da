pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Kestrune.Shared

// The card of a mermaid fence: a header, then the rendered diagram (tap to open it full size, a
// context menu to copy or save it), the progress line while it renders, or a short note when nothing
// came back; and the diagram's source when asked for, or after a failure.
Rectangle {
    id: card

    required property string source
    // The diagram shown full size in the lightbox while it holds one.
    property mediaItem lightboxItem
    signal openRequested(mediaItem item)

    objectName: "diagramCard"
    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)

    MermaidDiagramModel {
        id: diagram
        source: card.source
        dark: Theme.dark
    }

    function openFullView() {
        if (diagram.shown)
            card.openRequested(diagram.lightboxItem())
    }

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8

        Item {
            id: header
            width: parent.width
            height: Math.max(title.implicitHeight, buttons.implicitHeight)

            Row {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 13
                    height: width
                    sourceSize.width: width * 2
                    sourceSize.height: height * 2
                    source: Symbol.url("point.3.connected.trianglepath.dotted", Theme.secondary)
                }
                Text {
                    text: "Diagram"
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
            }

            Row {
                id: buttons
                objectName: "diagramButtons"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                visible: diagram.shown

                Text {
                    objectName: "sourceToggle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: diagram.showSource ? "Hide source" : "Source"
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.Medium
                    color: Theme.tertiary
                    TapHandler { onTapped: diagram.toggleSource() }
                }
                Item {
                    objectName: "openButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: openLabel.implicitWidth
                    height: openLabel.implicitHeight
                    Row {
                        id: openLabel
                        spacing: 3
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: width
                            sourceSize.width: width * 2
                            sourceSize.height: height * 2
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
                    TapHandler { onTapped: card.openFullView() }
                    HoverTip { text: "Open full view" }
                }
                // The symbol alone; after a click a check and "Copied" in the accent colour until
                // 1.6 s after the last click, settling in like a stiff, barely bouncing spring.
                Item {
                    objectName: "copyButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: copyLabel.implicitWidth
                    height: copyLabel.implicitHeight
                    Accessible.role: Accessible.Button
                    Accessible.name: diagram.copied ? "Copied" : "Copy diagram image"

                    Row {
                        id: copyLabel
                        spacing: 3
                        transformOrigin: Item.Right
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: width
                            sourceSize.width: width * 2
                            sourceSize.height: height * 2
                            source: Symbol.url(diagram.copied ? "checkmark" : "doc.on.doc",
                                               diagram.copied ? Theme.accent : Theme.tertiary)
                        }
                        Text {
                            objectName: "copiedText"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: diagram.copied
                            text: "Copied"
                            font.family: Theme.caption2.family
                            font.pixelSize: Theme.caption2.pixelSize
                            font.weight: Font.DemiBold
                            color: Theme.accent
                        }
                    }
                    Connections {
                        target: diagram
                        function onCopiedChanged() { settle.restart(); }
                    }
                    NumberAnimation {
                        id: settle
                        target: copyLabel
                        property: "scale"
                        from: 0.85
                        to: 1
                        duration: 200
                        easing.type: Easing.OutBack
                        easing.overshoot: 0.6
                    }
                    TapHandler { onTapped: diagram.copyImage() }
                    HoverTip { text: "Copy diagram image" }
                }
            }
        }

        Item {
            objectName: "diagramPicture"
            visible: diagram.shown
            width: parent.width
            height: visible ? picture.height : 0

            Rectangle {
                id: frame
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, diagram.pictureSize.width)
                height: diagram.pictureSize.width > 0 ? width * diagram.pictureSize.height / diagram.pictureSize.width : 0
                radius: 12
                color: "transparent"
                clip: true

                WebRendererPicture {
                    id: picture
                    anchors.fill: parent
                    image: diagram.picture
                    radius: frame.radius
                }
                Rectangle {
                    anchors.fill: parent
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
                    onTapped: (point) => menu.popup()
                }
                Accessible.role: Accessible.Button
                Accessible.description: "Opens full view"
            }

            FittedMenu {
                id: menu
                objectName: "diagramMenu"
                MenuItem { text: "Open Full View"; onTriggered: card.openFullView() }
                MenuItem { text: "Copy Image"; onTriggered: diagram.copyImage() }
                MenuItem { text: "Save PNG…"; onTriggered: saveDialog.open() }
            }
        }

        Column {
            objectName: "diagramFailure"
            visible: diagram.failed
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            spacing: 6
            Row {
                spacing: 6
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 13
                    height: width
                    sourceSize.width: width * 2
                    sourceSize.height: height * 2
                    source: Symbol.url("exclamationmark.triangle.fill", Theme.secondary)
                }
                Text {
                    text: "Couldn’t render diagram"
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
            Text {
                objectName: "diagramFailureNote"
                width: parent.width
                wrapMode: Text.Wrap
                text: diagram.failureNote
                font: Theme.caption2
                color: Theme.tertiary
            }
        }

        Item {
            objectName: "diagramProgress"
            visible: diagram.loading
            width: parent.width
            height: visible ? progress.implicitHeight + 24 : 0
            Row {
                id: progress
                anchors.centerIn: parent
                spacing: 8
                SteppedSpinner {
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 16
                    implicitHeight: 16
                    running: parent.parent.visible
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Rendering diagram…"
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
        }

        Rectangle {
            objectName: "diagramSource"
            visible: diagram.sourceVisible
            width: parent.width
            height: visible ? sourceText.implicitHeight : 0
            radius: 12
            color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b, Theme.quaternary.a * 0.5)
            TextEdit {
                id: sourceText
                width: parent.width
                padding: 10
                leftPadding: 12
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: card.source
                font: Theme.codeFont(ChatText.size)
                color: Theme.primary
                selectionColor: Theme.accent
            }
        }

        Text {
            objectName: "saveMessage"
            visible: diagram.saveMessage !== ""
            text: diagram.saveMessage
            font: Theme.caption2
            color: Theme.red
        }
    }

    // Proposes diagram.png in the user's pictures folder: the dialog takes only a whole address.
    FileDialog {
        id: saveDialog
        objectName: "diagramSaveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: ["PNG image (*.png)"]
        defaultSuffix: "png"
        currentFolder: diagram.saveFolder
        selectedFile: diagram.saveFolder + "/diagram.png"
        onAccepted: diagram.savePng(saveDialog.selectedFile)
    }

    onOpenRequested: item => card.lightboxItem = item

    MediaLightboxHost {
        holder: card
        itemName: "lightboxItem"
    }
}
