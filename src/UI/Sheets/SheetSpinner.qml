import QtQuick
import Kestrune.Shared

// A small turning ring in the scheme's secondary colour: the sheets' and panels' sign that work runs.
Item {
    id: spinner

    property color tint: Theme.secondary

    implicitWidth: 16
    implicitHeight: 16

    Image {
        anchors.fill: parent
        sourceSize.width: spinner.width * 2
        sourceSize.height: spinner.height * 2
        source: Symbol.url("circle.dotted", spinner.tint)

        RotationAnimation on rotation {
            running: spinner.visible
            loops: Animation.Infinite
            from: 0
            to: 360
            duration: 1200
        }
    }
}
