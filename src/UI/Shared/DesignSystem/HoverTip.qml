import QtQuick
import QtQuick.Templates as T

// A hover text laid over its parent: it only watches the pointer, so clicks, drags and scrolls
// reach whatever lies beneath. Empty text shows nothing. The tip (`HoverTipPopup`) is made on the
// first hover only, its types loaded then too, so a list of rows does not carry a popup per row.
Item {
    id: tip

    property string text
    // The tip once made; null before the first hover.
    property T.ToolTip popup: null
    readonly property bool hovered: hover.hovered
    // Where the pointer is, in the tip's (its parent's) coordinates.
    readonly property point point: hover.point.position
    readonly property bool wanted: hover.hovered && tip.text !== ""

    anchors.fill: parent
    onWantedChanged: if (tip.wanted && !tip.popup)
        tip.popup = Qt.createComponent("HoverTipPopup.qml").createObject(tip, {
            visible: Qt.binding(() => tip.wanted),
            text: Qt.binding(() => tip.text)
        }) as T.ToolTip

    HoverHandler {
        id: hover
    }
}
