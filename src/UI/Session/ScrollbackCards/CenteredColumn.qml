import QtQuick

// Holds one view in its row: with an unlimited maximum width the view fills the row, leading-aligned;
// with a finite one it is at most that wide and centred. The view sets `width: parent.width`.
Item {
    id: column

    property real maximumWidth: Infinity
    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height

    Item {
        id: holder

        width: Math.min(column.width, column.maximumWidth)
        height: childrenRect.height
        x: isFinite(column.maximumWidth) ? Math.max(0, (column.width - width) / 2) : 0
    }
}
