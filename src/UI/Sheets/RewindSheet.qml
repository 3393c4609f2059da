pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The rewind sheet: the bound session's prompts, newest selected unless one was asked for, what to
// rewind and whether the prompt goes back into the composer. Its state and steps are
// `RewindSheetModel`. Up and Down move through the prompts, Tab through the choices, Return rewinds
// (not while a rewind runs), Escape closes without rewinding.
SheetFrame {
    id: sheet
    objectName: "rewindSheet"

    property AppModel app: AppModel
    readonly property RewindSheetModel model: RewindSheetModel {
        objectName: "rewindSheetModel"
        app: sheet.app
        onFinished: sheet.finished()
    }

    acceptable: sheet.model.canConfirm
    cancellable: true
    spacing: 0
    minimumWidth: 560 + 96
    minimumHeight: 520 + 96
    onAccepted: sheet.model.restore()
    onCancelled: sheet.finished()
    Component.onCompleted: sheet.model.load()

    Keys.onUpPressed: sheet.stepSelection(-1)
    Keys.onDownPressed: sheet.stepSelection(1)

    function stepSelection(delta: int) {
        sheet.model.moveSelection(delta);
        if (sheet.model.selectedRow >= 0)
            list.positionViewAtIndex(sheet.model.selectedRow, ListView.Contain);
    }

    component Divider: Rectangle {
        implicitHeight: 1
        Layout.fillWidth: true
        color: Theme.hairline
        opacity: 0.35
    }

    // Header.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        Image {
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            sourceSize.width: 52
            sourceSize.height: 52
            source: Symbol.url("arrow.uturn.backward.circle.fill", Theme.accent)
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: "Rewind"
                font: Theme.headline
                color: Theme.primary
            }
            Text {
                text: "Restore conversation and/or files to a prior prompt"
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        RoundButton {
            id: closeButton
            objectName: "closeButton"
            flat: true
            focusPolicy: Qt.StrongFocus
            implicitWidth: 26
            implicitHeight: 26
            padding: 2
            Accessible.name: "Close"
            onClicked: sheet.finished()
            contentItem: Image {
                sourceSize.width: 44
                sourceSize.height: 44
                source: Symbol.url("xmark.circle.fill", Theme.secondary)
            }
            background: Rectangle {
                radius: width / 2
                color: "transparent"
                border.width: closeButton.visualFocus ? 2 : 0
                border.color: Theme.focusRing
            }
        }
    }

    Divider {}

    // Body: loading, empty, or the prompts beside the options, which a short window scrolls whole.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        implicitHeight: options.visible ? options.implicitHeight + options.Layout.topMargin : 0

        Column {
            objectName: "loadingState"
            visible: sheet.model.isLoading
            anchors.centerIn: parent
            spacing: 6
            SheetSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 22
                height: 22
            }
            Text {
                text: "Loading prompts…"
                font: Theme.caption
                color: Theme.secondary
            }
        }

        ColumnLayout {
            objectName: "emptyState"
            visible: sheet.model.isEmpty
            anchors.centerIn: parent
            width: parent.width - 56
            spacing: 10
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                sourceSize.width: 68
                sourceSize.height: 68
                source: Symbol.url("text.bubble", Theme.tertiary)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "No prompts yet"
                font: Theme.headline
                color: Theme.primary
            }
            Text {
                Layout.fillWidth: true
                text: "Send a message first, then rewind to it later."
                font: Theme.callout
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            visible: !sheet.model.isLoading && !sheet.model.isEmpty
            anchors.fill: parent
            spacing: 0

            ListView {
                id: list
                objectName: "promptList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 260
                clip: true
                spacing: 6
                topMargin: 14
                bottomMargin: 14
                leftMargin: 0
                rightMargin: 14
                model: sheet.model.isLoading ? null : sheet.model.points
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }
                delegate: AbstractButton {
                    id: row
                    required property int promptIndex
                    required property var createdAt
                    required property string userPreview
                    required property int fileCount
                    required property bool snapshotMissing
                    readonly property bool selected: sheet.model.selectedIndex === row.promptIndex

                    objectName: "promptRow" + row.promptIndex
                    width: list.width - list.rightMargin
                    focusPolicy: Qt.NoFocus
                    padding: 0
                    implicitHeight: row.implicitContentHeight
                    onClicked: sheet.model.select(row.promptIndex)
                    Accessible.name: sheet.model.previewText(row.userPreview, row.promptIndex)

                    background: Rectangle {
                        radius: 12
                        color: row.selected
                            ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.22 : 0.12)
                            : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.06 : 0.04)
                        border.width: 1
                        border.color: row.selected
                            ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45) : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        Text {
                            Layout.preferredWidth: 28
                            Layout.alignment: Qt.AlignTop
                            Layout.leftMargin: 12
                            Layout.topMargin: 10
                            text: sheet.model.numberText(row.promptIndex)
                            font.family: Theme.caption.family
                            font.pixelSize: Theme.caption.pixelSize
                            font.weight: Font.DemiBold
                            color: row.selected ? Theme.accent : Theme.secondary
                        }
                        ColumnLayout {
                            spacing: 4
                            Layout.fillWidth: true
                            Layout.topMargin: 10
                            Layout.bottomMargin: 10
                            Layout.rightMargin: 12
                            Text {
                                objectName: "preview"
                                Layout.fillWidth: true
                                text: sheet.model.previewText(row.userPreview, row.promptIndex)
                                textFormat: Text.PlainText
                                font.family: Theme.callout.family
                                font.pixelSize: Theme.callout.pixelSize
                                font.weight: Font.Medium
                                color: Theme.primary
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                spacing: 8
                                Text {
                                    text: sheet.model.timeText(row.createdAt)
                                    font: Theme.caption2
                                    color: Theme.tertiary
                                }
                                Text {
                                    objectName: "snapshotMissingLabel"
                                    visible: row.snapshotMissing
                                    text: "No file snapshot"
                                    font: Theme.caption2
                                    color: Theme.orange
                                }
                                Row {
                                    visible: row.fileCount >= 1
                                    spacing: 3
                                    Image {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 10
                                        height: 10
                                        sourceSize.width: 20
                                        sourceSize.height: 20
                                        source: Symbol.url("doc.on.doc", Theme.secondary)
                                    }
                                    Text {
                                        objectName: "fileLabel"
                                        text: sheet.model.fileLabel(row.fileCount)
                                        font: Theme.caption2
                                        color: Theme.secondary
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: Theme.hairline
                opacity: 0.35
            }

            ColumnLayout {
                id: options
                objectName: "options"
                Layout.preferredWidth: 220
                Layout.maximumWidth: 220
                Layout.fillHeight: true
                Layout.leftMargin: 16
                Layout.topMargin: 16
                spacing: 16

                Text {
                    text: "Restore"
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }

                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Repeater {
                        model: sheet.model.modes
                        delegate: RadioButton {
                            id: choice
                            required property var modelData
                            readonly property bool selected: sheet.model.mode === choice.modelData.mode

                            objectName: "mode-" + choice.modelData.mode
                            Layout.fillWidth: true
                            checked: choice.selected
                            focusPolicy: Qt.StrongFocus
                            padding: 10
                            text: choice.modelData.title
                            Accessible.name: choice.modelData.title
                            Accessible.description: choice.modelData.subtitle
                            onClicked: sheet.model.mode = choice.modelData.mode
                            indicator: Image {
                                x: choice.leftPadding
                                y: choice.topPadding + 1
                                width: 16
                                height: 16
                                sourceSize.width: 32
                                sourceSize.height: 32
                                source: choice.selected ? Symbol.url("checkmark.circle.fill", Theme.accent)
                                                        : Symbol.url("circle", Theme.tertiary)
                            }
                            contentItem: ColumnLayout {
                                spacing: 2
                                Text {
                                    Layout.leftMargin: 26
                                    Layout.fillWidth: true
                                    text: choice.modelData.title
                                    font.family: Theme.callout.family
                                    font.pixelSize: Theme.callout.pixelSize
                                    font.weight: Font.Medium
                                    color: Theme.primary
                                }
                                Text {
                                    Layout.leftMargin: 26
                                    Layout.fillWidth: true
                                    text: choice.modelData.subtitle
                                    font: Theme.caption2
                                    color: Theme.secondary
                                    wrapMode: Text.Wrap
                                }
                            }
                            background: Rectangle {
                                radius: 10
                                color: choice.selected
                                    ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.18 : 0.10)
                                    : "transparent"
                                border.width: choice.visualFocus ? 2 : 0
                                border.color: Theme.focusRing
                            }
                        }
                    }
                }

                Switch {
                    id: toggle
                    objectName: "resubmitSwitch"
                    visible: sheet.model.showsToggle
                    checked: sheet.model.resubmit
                    focusPolicy: Qt.StrongFocus
                    padding: 0
                    spacing: 8
                    text: "Put prompt in composer"
                    Layout.fillWidth: true
                    Accessible.name: "Put prompt in composer"
                    onToggled: sheet.model.resubmit = toggle.checked
                    contentItem: ColumnLayout {
                        spacing: 2
                        Text {
                            Layout.leftMargin: toggle.indicator.width + toggle.spacing
                            Layout.fillWidth: true
                            text: "Put prompt in composer"
                            font: Theme.callout
                            color: Theme.primary
                            wrapMode: Text.Wrap
                        }
                        Text {
                            Layout.leftMargin: toggle.indicator.width + toggle.spacing
                            Layout.fillWidth: true
                            text: "Edit and resend after rewind"
                            font: Theme.caption2
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Text {
                    objectName: "missingSnapshotNote"
                    visible: sheet.model.missingSnapshotText !== ""
                    Layout.fillWidth: true
                    text: sheet.model.missingSnapshotText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.orange
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "rewindError"
                    visible: sheet.model.errorMessage !== ""
                    Layout.fillWidth: true
                    text: sheet.model.errorMessage
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.red
                    wrapMode: Text.Wrap
                }

                Item {
                    Layout.fillHeight: true
                }
            }
        }
    }

    footer: [
        Divider {},
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 14
            SheetButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: sheet.finished()
            }
            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "confirmButton"
                prominent: true
                // The label gives way to the indicator while the rewind runs.
                text: sheet.model.isWorking ? "" : sheet.model.confirmLabel
                Layout.minimumWidth: 34
                enabled: sheet.model.canConfirm
                onClicked: sheet.model.restore()
                SheetSpinner {
                    anchors.centerIn: parent
                    visible: sheet.model.isWorking
                    tint: "white"
                }
            }
        }
    ]
}
