import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The app's switch: a capsule filled with the accent colour while on, with a white knob, and its
// text beside it. Tab shows the focus ring round the capsule; Space toggles it.
Switch {
    id: control

    padding: 0
    spacing: 8
    focusPolicy: Qt.StrongFocus
    font: Theme.body

    indicator: Rectangle {
        objectName: "switchCapsule"
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 34
        implicitHeight: 20
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.focusRing
        opacity: control.enabled ? 1 : 0.45
        Behavior on color {
            ColorAnimation { duration: 120 }
        }

        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            border.width: Theme.hairlineWidth
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x {
                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
            }
        }
    }

    contentItem: Text {
        leftPadding: control.text === "" ? 0 : control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: Theme.primary
        opacity: control.enabled ? 1 : 0.45
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
