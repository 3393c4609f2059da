import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A hover text laid over its parent: it only watches the pointer, so clicks, drags and scrolls
// reach whatever lies beneath. Empty text shows nothing. The tip is the design system's (the
// window's colour, a hairline edge, caption text) and is made on the first hover only, so a list
// of rows does not carry a popup per row.
Item {
    id: tip

    property string text
    // The tip once made; null before the first hover.
    property ToolTip popup: null
    readonly property bool hovered: hover.hovered
    // Where the pointer is, in the tip's (its parent's) coordinates.
    readonly property point point: hover.point.position
    readonly property bool wanted: hover.hovered && tip.text !== ""

    anchors.fill: parent
    // Bound at creation: the checker does not follow ids into a component's popup.
    onWantedChanged: if (tip.wanted && !tip.popup)
        tip.popup = tipComponent.createObject(tip, {
            visible: Qt.binding(() => tip.wanted),
            text: Qt.binding(() => tip.text)
        }) as ToolTip

    HoverHandler {
        id: hover
    }

    Component {
        id: tipComponent

        ToolTip {
            id: made

            objectName: "hoverTipPopup"
            delay: 1000
            font: Theme.caption
            padding: 6
            leftPadding: 9
            rightPadding: 9

            contentItem: Text {
                text: made.text
                font: Theme.caption
                color: Theme.primary
                wrapMode: Text.Wrap
            }

            background: Rectangle {
                objectName: "hoverTipBackground"
                radius: 7
                color: Theme.window
                border.width: 0.5
                border.color: Theme.fieldBorder
            }
        }
    }
}
