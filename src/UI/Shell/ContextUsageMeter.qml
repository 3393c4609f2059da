import QtQuick
import Kestrune.Shared

// How full a session's context is: a 36-point track with a fill in the meter's colour. Its hover
// tip belongs to the row that holds it, which makes its tips on the first hover.
Item {
    id: meter

    property real fillWidth: 0
    // "secondary", "orange" or "red".
    property string colour: "secondary"
    // What a screen reader reads after the name: "42 percent".
    property string value

    implicitWidth: 36
    implicitHeight: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Context used"
    Accessible.description: meter.value

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
    }

    Rectangle {
        objectName: "meterFill"
        width: meter.fillWidth
        height: parent.height
        radius: 2
        readonly property color base: meter.colour === "red" ? Theme.red
            : meter.colour === "orange" ? Theme.orange : Theme.secondary
        color: Qt.rgba(base.r, base.g, base.b, meter.colour === "secondary" ? 0.75 : 0.9)
    }
}
