import QtQuick
import QtQuick.Controls

// A hover text laid over its parent: it only watches the pointer, so clicks, drags and scrolls
// reach whatever lies beneath. Empty text shows nothing.
Item {
    id: tip

    property string text

    anchors.fill: parent

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && tip.text !== ""
    ToolTip.text: tip.text
    ToolTip.delay: 1000
}
