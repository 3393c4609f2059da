import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A labelled row: the label leading, the value (and any items given) trailing. A `selectable` value
// can be selected with the mouse and copied.
RowLayout {
    id: row

    property string label
    property string value
    property color valueColor: Theme.secondary
    property bool selectable: false
    property font valueFont: Theme.body
    default property alias trailing: slot.data

    spacing: 12
    Layout.fillWidth: true

    Text {
        id: labelText
        text: row.label
        font: Theme.body
        color: Theme.primary
        Layout.alignment: Qt.AlignTop
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: 1
    }

    RowLayout {
        id: slot
        spacing: 6
        visible: children.length > 0
    }

    TextEdit {
        objectName: row.label + "Value"
        visible: row.value !== ""
        text: row.value
        readOnly: true
        selectByMouse: row.selectable
        activeFocusOnPress: row.selectable
        font: row.valueFont
        color: row.valueColor
        selectionColor: Theme.accent
        horizontalAlignment: TextEdit.AlignRight
        wrapMode: TextEdit.Wrap
        Layout.maximumWidth: Math.max(120, row.width - labelText.implicitWidth - 24)
    }
}
