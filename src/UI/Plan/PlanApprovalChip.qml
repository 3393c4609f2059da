import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Plan

// The capsule that opens the folded plan panel again. Its words tell a waiting plan, a decision
// without a plan, or a plan parked while the agent works (stronger fill, pulsing symbol).
Button {
    id: chip
    objectName: "planApprovalChip"

    required property PlanApprovalModel model

    // Where the symbol's pulse stands, 0 to 2π: full at 0, faintest (0.35) half way.
    property real pulsePhase: 0

    padding: 0
    flat: true
    onClicked: chip.model.open()
    Accessible.name: chip.model.chipAccessibleName
    Accessible.description: chip.model.chipTooltip

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, chip.model.chipFillOpacity
                       + (chip.down ? 0.08 : chip.hovered ? 0.04 : 0))
        border.width: chip.visualFocus ? 1.5 : 0
        border.color: Theme.focusRing
        Behavior on color { ColorAnimation { duration: 220 } }
    }

    contentItem: Row {
        leftPadding: 10
        rightPadding: 10
        topPadding: 6
        bottomPadding: 6
        spacing: 6

        Image {
            objectName: "planChipSymbol"
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            sourceSize.width: 24
            sourceSize.height: 24
            source: Symbol.url(chip.model.symbol, Theme.orange)
            opacity: 0.675 + 0.325 * Math.cos(chip.pulsePhase)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.model.chipName
            font.family: Theme.caption2.family
            font.pixelSize: Theme.caption2.pixelSize
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "planChipStatus"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.model.chipStatus
            font: Theme.caption2
            color: Theme.tertiary
        }
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            sourceSize.width: 18
            sourceSize.height: 18
            source: Symbol.url("chevron.up", Theme.secondary)
        }
    }

    HoverTip { text: chip.model.chipTooltip }

    // The symbol pulses while the agent works, once in 1.2 s, stepped by a timer a dozen times a second:
    // an animation would have the window draw every frame it can for the whole turn.
    Timer {
        id: pulse
        interval: 80
        repeat: true
        running: chip.model.isAgentWorking && chip.visible
        onTriggered: chip.pulsePhase = (chip.pulsePhase + 2 * Math.PI * pulse.interval / 1200) % (2 * Math.PI)
        onRunningChanged: {
            if (!pulse.running)
                chip.pulsePhase = 0;
        }
    }
}
