import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// The design system's hover tip (the window's colour, a hairline edge, caption text), made by its
// file at a `HoverTip`'s first hover, so a window that shows none loads no tool tip type.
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
        border.width: Theme.hairlineWidth
        border.color: Theme.fieldBorder
    }
}
