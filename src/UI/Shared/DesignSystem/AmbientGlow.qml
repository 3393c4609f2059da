import QtQuick
import Kestrune.Shared

// A soft round glow: a radial gradient that fades out over `blur` around a circle of `diameter`,
// standing in for a blurred circle. `dx` and `dy` move its centre from the parent's centre. Drawn
// small once and scaled up: a soft gradient loses nothing by it.
Image {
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
    sourceSize.width: 128
    sourceSize.height: 128
    smooth: true
    source: Glow.url(Math.max(0, (glow.diameter / 2 - glow.blur) / glow.reach), glow.colour)
}
