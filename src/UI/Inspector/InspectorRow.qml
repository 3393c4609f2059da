import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// A labelled row of the inspector: the label at the leading edge, the value at the trailing edge.
RowLayout {
    id: row

    property string label
    property string value

    Layout.fillWidth: true
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: row.label + ": " + row.value

    Label {
        text: row.label
        font: Theme.callout
        color: Theme.primary
    }
    Label {
        text: row.value
        font: Theme.callout
        color: Theme.secondary
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideMiddle
        Layout.fillWidth: true
    }
}
