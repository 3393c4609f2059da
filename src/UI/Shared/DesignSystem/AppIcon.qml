pragma ComponentBehavior: Bound

import QtQuick
import Kestrune.Shared

// The app's icon: a gradient tile with the waves symbol, rounded (drawn once as an image at twice
// its side), over a soft shadow drawn as rounded rings that fade outwards.
Item {
    id: icon

    property real side: 64
    // Negative means the default, 0.2237 of the side.
    property real cornerRadius: -1
    readonly property real radius: icon.cornerRadius >= 0 ? icon.cornerRadius : icon.side * 0.2237

    implicitWidth: icon.side
    implicitHeight: icon.side
    Accessible.name: "Kestrune"

    Item {
        id: shadow
        objectName: "shadow"

        readonly property real radius: icon.side * 0.08
        readonly property real verticalOffset: icon.side * 0.04
        readonly property int rings: 6

        anchors.fill: parent
        anchors.topMargin: shadow.verticalOffset
        anchors.bottomMargin: -shadow.verticalOffset

        Repeater {
            model: shadow.rings
            Rectangle {
                required property int index
                readonly property real spread: shadow.radius * (index + 1) / shadow.rings
                x: -spread / 2
                y: -spread / 2
                width: shadow.width + spread
                height: shadow.height + spread
                radius: icon.radius + spread / 2
                color: Qt.rgba(0, 0, 0, 0.22 / shadow.rings)
            }
        }
    }

    Image {
        id: tile
        objectName: "tile"
        anchors.fill: parent
        sourceSize.width: Math.ceil(icon.side * 2)
        sourceSize.height: Math.ceil(icon.side * 2)
        smooth: true
        source: IconTile.url(icon.side > 0 ? icon.radius / icon.side : 0)
    }

    Image {
        anchors.centerIn: parent
        width: icon.side * 0.42
        height: icon.side * 0.42
        sourceSize.width: Math.ceil(width * 2)
        sourceSize.height: Math.ceil(height * 2)
        source: Symbol.url("water.waves", Qt.rgba(1, 1, 1, 0.92))
    }
}
