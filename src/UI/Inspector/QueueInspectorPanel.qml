pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared

// The queue section of the inspector: each waiting prompt numbered with its send-now and remove
// buttons, and "Clear" in the header. The host gives the queue and which actions it offers.
Column {
    id: panel
    objectName: "queueInspectorPanel"

    property QueuedPromptModel items
    // Without them the matching buttons are not shown.
    property bool canSendNow: false
    property bool canRemove: false
    property bool canClear: false

    signal sendNowRequested(string queuedId)
    signal removeRequested(string queuedId)
    signal clearRequested

    // The queue's length, as many as the rows.
    readonly property int count: rows.count

    spacing: 6

    RowLayout {
        width: panel.width
        Text {
            text: "Queue"
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
            Accessible.role: Accessible.Heading
            Layout.fillWidth: true
        }
        AbstractButton {
            id: clearButton
            objectName: "panelClear"
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            visible: panel.canClear && panel.count > 0
            padding: 0
            onClicked: panel.clearRequested()
            contentItem: Text {
                text: "Clear"
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.underline: clearButton.hovered
                color: Theme.accent
            }
            ToolTip.visible: clearButton.hovered
            ToolTip.delay: 1000
            ToolTip.text: "Clear entire queue"
            background: FocusRing {
                visible: clearButton.visualFocus
            }
        }
    }

    Text {
        objectName: "queueEmpty"
        visible: panel.count === 0
        width: panel.width
        text: "Empty — send while working to queue"
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    // However long the queue grows, only the rows in view are made.
    RowsInView {
        id: rows
        objectName: "queueRows"
        width: panel.width
        spacing: 6
        model: panel.items
        delegate: RowLayout {
            id: row
            objectName: "queueRow"
            required property int index
            // Its id role: `id` cannot name a property.
            required property var model
            width: rows.rowWidth
            spacing: 8

            Text {
                objectName: "queueRowPosition"
                Layout.preferredWidth: 16
                Layout.alignment: Qt.AlignBaseline
                horizontalAlignment: Text.AlignRight
                text: (row.index + 1) + "."
                font: Theme.caption
                color: Theme.secondary
            }
            Text {
                objectName: "queueRowPreview"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                text: row.model.preview
                font: Theme.caption
                color: Theme.primary
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 3
            }
            AbstractButton {
                id: sendNow
                objectName: "queueRowSendNow"
                visible: panel.canSendNow
                Layout.alignment: Qt.AlignTop
                implicitWidth: 18
                implicitHeight: 18
                padding: 2
                Accessible.name: "Send now"
                onClicked: panel.sendNowRequested(row.model.id)
                contentItem: Image {
                    sourceSize.width: 28
                    sourceSize.height: 28
                    source: Symbol.url("bolt.fill", Theme.orange)
                }
                ToolTip.visible: sendNow.hovered
                ToolTip.delay: 1000
                ToolTip.text: "Send now"
                background: FocusRing {
                    visible: sendNow.visualFocus
                }
            }
            AbstractButton {
                id: remove
                objectName: "queueRowRemove"
                visible: panel.canRemove
                Layout.alignment: Qt.AlignTop
                implicitWidth: 18
                implicitHeight: 18
                padding: 4
                Accessible.name: "Remove from queue"
                onClicked: panel.removeRequested(row.model.id)
                contentItem: Image {
                    sourceSize.width: 20
                    sourceSize.height: 20
                    source: Symbol.url("xmark", Theme.secondary)
                }
                ToolTip.visible: remove.hovered
                ToolTip.delay: 1000
                ToolTip.text: "Remove from queue"
                background: FocusRing {
                    visible: remove.visualFocus
                }
            }
        }
    }
}
