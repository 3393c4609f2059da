import QtQuick
import Kestrune.Shared

// The background of a text field; the field pads its text by `horizontalPadding` and
// `verticalPadding`. The border lies inside the shape and thickens with focus.
Rectangle {
    property bool focused: false
    readonly property real horizontalPadding: 14
    readonly property real verticalPadding: 10

    radius: 10
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.06)
    border.width: focused ? 1.25 : Theme.hairlineWidth
    border.color: focused ? Theme.focusRing : Theme.fieldBorder
}
