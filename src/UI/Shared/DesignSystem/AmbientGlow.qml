import QtQuick
import QtQuick.Shapes

// A soft round glow: a radial gradient that fades out over `blur` around a circle of `diameter`,
// standing in for a blurred circle. `dx` and `dy` move its centre from the parent's centre.
Shape {
    id: glow

    property real diameter
    property real blur
    property real dx
    property real dy
    property color colour

    readonly property real reach: glow.diameter / 2 + glow.blur

    x: (parent ? parent.width : 0) / 2 + glow.dx - glow.reach
    y: (parent ? parent.height : 0) / 2 + glow.dy - glow.reach
    width: 2 * glow.reach
    height: 2 * glow.reach

    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: glow.reach
            centerY: glow.reach
            centerRadius: glow.reach
            focalX: glow.reach
            focalY: glow.reach
            GradientStop { position: 0; color: glow.colour }
            GradientStop {
                position: Math.max(0, (glow.diameter / 2 - glow.blur) / glow.reach)
                color: glow.colour
            }
            GradientStop { position: 1; color: "transparent" }
        }
        startX: 0
        startY: 0
        PathLine { x: glow.width; y: 0 }
        PathLine { x: glow.width; y: glow.height }
        PathLine { x: 0; y: glow.height }
        PathLine { x: 0; y: 0 }
    }
}
