pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The workspace access sheet: why Kestrune asks for a folder, the folders already allowed, and the
// choice of one in which a new session starts. Its state and steps are `WorkspaceAccessModel`.
// Return chooses a folder; Escape is "Not now".
SheetFrame {
    id: sheet
    objectName: "workspaceAccessSheet"

    // The app model, or a stand-in that implements the sheet's operations.
    property QtObject app: AppModel
    readonly property WorkspaceAccessModel model: WorkspaceAccessModel {
        app: sheet.app
    }

    acceptable: !sheet.model.picking
    cancellable: true
    spacing: 18
    implicitWidth: 616
    onAccepted: sheet.model.chooseFolder()
    onCancelled: sheet.model.notNow()

    Connections {
        target: sheet.model
        function onFinished() {
            sheet.finished()
        }
    }

    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Image {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            sourceSize.width: 72
            sourceSize.height: 72
            source: Symbol.url("folder.badge.person.crop", Theme.accent)
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Text {
                text: "Allow access to your project"
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                Layout.fillWidth: true
            }
            Text {
                text: "Sessions start in folders you allow"
                font: Theme.callout
                color: Theme.secondary
                Layout.fillWidth: true
            }
        }
    }

    Rectangle {
        radius: 16
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06)
        implicitHeight: features.implicitHeight + 32
        Layout.fillWidth: true

        ColumnLayout {
            id: features
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10

            Repeater {
                model: [
                    {
                        symbol: "checkmark.shield.fill",
                        title: "You choose the folder",
                        detail: "Your desktop's folder dialog opens; Kestrune starts sessions only in folders you allow."
                    },
                    {
                        symbol: "xmark.shield.fill",
                        title: "Not a system permission",
                        detail: "Linux asks for no entitlement: the allowed folders are Kestrune's own list."
                    },
                    {
                        symbol: "doc.text.fill",
                        title: "No extra installs",
                        detail: "The agent works in folders you allow, using built-in tools and the network when needed."
                    }
                ]
                delegate: RowLayout {
                    id: feature
                    required property var modelData
                    spacing: 12
                    Layout.fillWidth: true
                    Item {
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 18
                        Layout.alignment: Qt.AlignTop
                        Image {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            sourceSize.width: 32
                            sourceSize.height: 32
                            source: Symbol.url(feature.modelData.symbol, Theme.accent)
                        }
                    }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Text {
                            text: feature.modelData.title
                            font.family: Theme.callout.family
                            font.pixelSize: Theme.callout.pixelSize
                            font.weight: Font.DemiBold
                            color: Theme.primary
                            Layout.fillWidth: true
                        }
                        Text {
                            text: feature.modelData.detail
                            font: Theme.caption
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        objectName: "allowedFolders"
        visible: sheet.model.grantedPaths.length > 0
        spacing: 8
        Layout.fillWidth: true

        Text {
            text: "Allowed folders"
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        // However many folders were allowed, only the rows in view are made.
        RowsInView {
            id: folderRows
            objectName: "allowedFolderRows"
            Layout.fillWidth: true
            Layout.preferredHeight: folderRows.implicitHeight
            maximumLength: 200
            spacing: 8
            model: sheet.model.grantedPaths
            delegate: RowLayout {
                id: folderRow
                required property string modelData
                objectName: "allowedFolder"
                spacing: 6
                width: folderRows.rowWidth
                Image {
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                    sourceSize.width: 28
                    sourceSize.height: 28
                    source: Symbol.url("folder.fill", Theme.secondary)
                }
                Text {
                    objectName: "allowedFolderPath"
                    text: folderRow.modelData
                    textFormat: Text.PlainText
                    font: Theme.captionMono
                    color: Theme.primary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }
        }
    }

    footer: RowLayout {
        Layout.fillWidth: true
        SheetButton {
            objectName: "notNowButton"
            text: "Not now"
            onClicked: sheet.model.notNow()
        }
        Item {
            Layout.fillWidth: true
        }
        SheetButton {
            objectName: "chooseFolderButton"
            text: "Choose project folder…"
            prominent: true
            large: true
            enabled: !sheet.model.picking
            onClicked: sheet.model.chooseFolder()
        }
    }
}
