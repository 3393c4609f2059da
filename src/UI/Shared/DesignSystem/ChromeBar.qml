import QtQuick
import Kestrune.Shared

// The bar along the top or bottom edge of a pane: the window colour, nearly opaque, with a
// half-point rule on its inner edge. The caller sets the height.
Rectangle {
    id: bar

    // "top" or "bottom": the edge of the pane the bar frames.
    property string edge: "top"

    color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, 0.92)

    Rectangle {
        objectName: "rule"
        width: bar.width
        height: 0.5
        y: bar.edge === "top" ? bar.height - height : 0
        color: Theme.hairline
    }
}
