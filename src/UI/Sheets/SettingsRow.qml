import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A labelled row: the label leading, the value (and any items given, before it) trailing. A value
// that fits keeps its line; a longer one wraps within the row. A `selectable` value can be selected
// with the mouse and copied.
Item {
    id: row

    property string label
    property string value
    property color valueColor: Theme.secondary
    property bool selectable: false
    property font valueFont: Theme.body
    default property alias trailing: slot.data

    readonly property real valueSpace: Math.max(120, row.width - labelText.implicitWidth - 24
                                                     - (slot.visible ? slot.implicitWidth + 6 : 0))

    Layout.fillWidth: true
    implicitWidth: labelText.implicitWidth + 24 + slot.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, slot.implicitHeight,
                             valueEdit.visible ? valueEdit.implicitHeight : 0)

    Text {
        id: labelText
        // Level with a control beside it, which is taller than the text.
        y: slot.visible ? Math.max(0, (slot.implicitHeight - labelText.implicitHeight) / 2) : 0
        text: row.label
        font: Theme.body
        color: Theme.primary
    }

    // The value's unwrapped width.
    TextMetrics {
        id: valueWidth
        font: row.valueFont
        text: row.value
    }

    TextEdit {
        id: valueEdit
        objectName: row.label + "Value"
        anchors.right: parent.right
        visible: row.value !== ""
        width: Math.min(Math.ceil(valueWidth.advanceWidth) + 2, row.valueSpace)
        text: row.value
        readOnly: true
        selectByMouse: row.selectable
        activeFocusOnPress: row.selectable
        font: row.valueFont
        color: row.valueColor
        selectionColor: Theme.accent
        horizontalAlignment: TextEdit.AlignRight
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
    }

    Row {
        id: slot
        anchors.right: valueEdit.visible ? valueEdit.left : parent.right
        anchors.rightMargin: valueEdit.visible ? 6 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        visible: children.length > 0
    }
}
