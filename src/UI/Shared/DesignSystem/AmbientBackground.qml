import QtQuick
import QtQuick.Shapes
import Kestrune.Shared

// The window's ambient background: the canvas, a diagonal wash and two (light: three) soft glows.
Item {
    id: ambient

    readonly property color primary: Theme.primary

    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: ambient.width
                y2: ambient.height
                GradientStop { position: 0; color: Theme.canvasTop }
                GradientStop { position: 0.5; color: Theme.canvasTint }
                GradientStop { position: 1; color: Theme.canvas }
            }
            startX: 0
            startY: 0
            PathLine { x: ambient.width; y: 0 }
            PathLine { x: ambient.width; y: ambient.height }
            PathLine { x: 0; y: ambient.height }
            PathLine { x: 0; y: 0 }
        }
    }

    AmbientGlow {
        objectName: "glow"
        diameter: 480
        blur: Theme.dark ? 100 : 90
        dx: -200
        dy: -240
        colour: Theme.dark ? Qt.rgba(ambient.primary.r, ambient.primary.g, ambient.primary.b, 0.05)
                           : Qt.rgba(0.55, 0.68, 0.95, 0.28)
    }

    AmbientGlow {
        objectName: "glow"
        diameter: 400
        blur: Theme.dark ? 110 : 100
        dx: 240
        dy: 300
        colour: Theme.dark ? Qt.rgba(ambient.primary.r, ambient.primary.g, ambient.primary.b, 0.04)
                           : Qt.rgba(0.72, 0.78, 0.92, 0.32)
    }

    AmbientGlow {
        objectName: "glow"
        visible: !Theme.dark
        diameter: 520
        blur: 120
        dx: 40
        dy: 40
        colour: Qt.rgba(1, 1, 1, 0.45)
    }
}
