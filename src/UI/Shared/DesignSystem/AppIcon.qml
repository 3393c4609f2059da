pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Kestrune.Shared

// The app's icon: a gradient tile with the waves symbol, rounded, over a soft shadow drawn as
// rounded rings that fade outwards.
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

    Shape {
        id: tile
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: icon.side
                x2: icon.side
                y2: 0
                GradientStop { position: 0; color: Qt.rgba(0.18, 0.22, 0.55, 1) }
                GradientStop { position: 0.5; color: Qt.rgba(0.35, 0.78, 0.88, 1) }
                GradientStop { position: 1; color: Qt.rgba(1.0, 0.72, 0.48, 1) }
            }
            startX: icon.radius
            startY: 0
            PathLine { x: icon.side - icon.radius; y: 0 }
            PathArc { x: icon.side; y: icon.radius; radiusX: icon.radius; radiusY: icon.radius }
            PathLine { x: icon.side; y: icon.side - icon.radius }
            PathArc { x: icon.side - icon.radius; y: icon.side; radiusX: icon.radius; radiusY: icon.radius }
            PathLine { x: icon.radius; y: icon.side }
            PathArc { x: 0; y: icon.side - icon.radius; radiusX: icon.radius; radiusY: icon.radius }
            PathLine { x: 0; y: icon.radius }
            PathArc { x: icon.radius; y: 0; radiusX: icon.radius; radiusY: icon.radius }
        }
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
