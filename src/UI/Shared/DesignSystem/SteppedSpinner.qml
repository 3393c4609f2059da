import QtQuick
import Kestrune.Shared

// A turning dotted ring, the program's sign that work runs. It turns 15 degrees sixteen times a
// second, moved by a timer rather than an animation: an animation asks the render loop for every
// frame it can draw (a software scene graph draws well over a hundred a second), where a spinner
// reads as turning at sixteen. A step stays under half the ring's dash spacing, so the dashes are
// seen moving forward. Stopped, it shows nothing and draws nothing, as a busy indicator does.
Item {
    id: spinner

    property bool running: true
    property color tint: Theme.secondary

    implicitWidth: 16
    implicitHeight: 16

    Image {
        id: ring
        objectName: "spinnerRing"
        visible: spinner.running
        anchors.fill: parent
        sourceSize.width: spinner.width * 2
        sourceSize.height: spinner.height * 2
        source: Symbol.url("circle.dotted", spinner.tint)
    }

    Timer {
        objectName: "spinnerStep"
        interval: 62
        repeat: true
        running: spinner.running && spinner.visible
        onTriggered: ring.rotation = (ring.rotation + 15) % 360
    }
}
