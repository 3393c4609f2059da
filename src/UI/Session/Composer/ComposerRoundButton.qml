import QtQuick
import Kestrune.Shared

// A round glass control of the composer bar: its glyph, a hover text and a name of its own for
// assistive tools. Tab reaches it; a click leaves the keyboard in the field.
GlassButton {
    id: control

    property string tooltip
    property string accessibleName
    property string accessibleValue

    focusPolicy: Qt.TabFocus
    Accessible.name: control.accessibleName
    Accessible.description: control.accessibleValue

    HoverTip {
        text: control.tooltip
    }
}
