import QtQuick
import Kestrune.Session

// The mark at the head of a tool, subagent or group line: a small filled diamond in a 10 by 10
// frame, blinking with every other status mark while `pulsing` and shown.
Item {
    id: mark

    property color colour
    property bool pulsing: false

    implicitWidth: 10
    implicitHeight: 10

    MarkPulse {
        id: pulse
        pace: MarkPulse.Status
        active: mark.pulsing && mark.visible
    }

    Rectangle {
        objectName: "diamond"
        anchors.centerIn: parent
        width: 5
        height: 5
        rotation: 45
        antialiasing: true
        color: mark.colour
        opacity: pulse.opacity
    }
}
