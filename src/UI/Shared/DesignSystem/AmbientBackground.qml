import QtQuick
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

    // The diagonal wash, from the top-left corner to the bottom-right one: a rectangle turned onto
    // the diagonal, its gradient running the diagonal's length, wide enough to cover the corners off
    // it (a rectangle's gradient costs no shape of its own to draw).
    Rectangle {
        readonly property real diagonal: Math.sqrt(ambient.width * ambient.width + ambient.height * ambient.height)

        x: (ambient.width - width) / 2
        y: (ambient.height - height) / 2
        width: diagonal > 0 ? 2 * ambient.width * ambient.height / diagonal + 2 : 0
        height: diagonal
        rotation: -Math.atan2(ambient.width, ambient.height) * 180 / Math.PI
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.canvasTop }
            GradientStop { position: 0.5; color: Theme.canvasTint }
            GradientStop { position: 1; color: Theme.canvas }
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
