pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Shared

// The prompts waiting behind the turn, in one line above the composer: the queue chip, then a chip per
// prompt in a horizontal scroll area. The host gives the queue, whether a turn runs, and which
// actions it offers; each action names the prompt by its id and the change comes back in `items`.
Item {
    id: strip
    objectName: "promptQueueStrip"

    property QueuedPromptModel items
    property bool isAgentRunning: false
    // Without them the matching buttons and menu items are not shown.
    property bool canSendNow: false
    property bool canRemove: false
    property bool canClear: false

    signal sendNowRequested(string queuedId)
    signal removeRequested(string queuedId)
    signal clearRequested

    // The queue's length, as many as the chips.
    readonly property int count: prompts.count
    // Fewer previews share the line, the wider each may be.
    readonly property real previewWidth: strip.count <= 1 ? 220 : strip.count === 2 ? 160 : 120

    implicitHeight: Math.max(queueChip.implicitHeight, prompts.implicitHeight)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Prompt queue, " + strip.count + " items"

    Rectangle {
        id: queueChip
        objectName: "queueChip"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: chipRow.implicitHeight + 12
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)

        HoverTip {
            objectName: "queueChipTip"
            text: strip.isAgentRunning ? "Queued follow-ups run after this turn. Bolt = send now (interrupts)."
                                       : "Queued prompts"
        }

        Row {
            id: chipRow
            x: 10
            y: 6
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                sourceSize.width: 22
                sourceSize.height: 22
                source: Symbol.url("rectangle.stack.fill", Theme.accent)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Queue"
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            Text {
                objectName: "afterTurn"
                anchors.verticalCenter: parent.verticalCenter
                visible: strip.isAgentRunning
                text: "after turn"
                font: Theme.caption2
                color: Theme.tertiary
            }
            AbstractButton {
                id: clearButton
                objectName: "stripClear"
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                anchors.verticalCenter: parent.verticalCenter
                visible: strip.canClear && strip.count >= 2
                padding: 0
                onClicked: strip.clearRequested()
                contentItem: Text {
                    text: "Clear"
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.DemiBold
                    color: clearButton.hovered ? Theme.primary : Theme.secondary
                }
                HoverTip { text: "Clear entire queue" }
                background: FocusRing {
                    visible: clearButton.visualFocus
                }
            }
        }
    }

    // However long the queue grows, only the chips in view are made.
    RowsInView {
        id: prompts
        objectName: "queuePrompts"
        x: queueChip.width + 8
        anchors.verticalCenter: parent.verticalCenter
        width: strip.width - x
        orientation: ListView.Horizontal
        maximumLength: width
        spacing: 6
        rightMargin: 4
        model: strip.items

        ScrollIndicator.horizontal: ScrollIndicator {
            objectName: "queueScrollIndicator"
            visible: strip.count >= 2
        }

        delegate: QueuedPromptChip {
            previewWidth: strip.previewWidth
            canSendNow: strip.canSendNow
            canRemove: strip.canRemove
            onSendNowRequested: queuedId => strip.sendNowRequested(queuedId)
            onRemoveRequested: queuedId => strip.removeRequested(queuedId)
        }
    }
}
