pragma ComponentBehavior: Bound

import QtQuick
import Kestrune.Shared

// A table: a header row, then striped rows, each cell its text as written.
Column {
    id: table

    required property var headers
    required property var rows
    readonly property real columnWidth: Math.max(88, table.width / Math.max(1, table.headers.length))

    objectName: "table"

    Row {
        Repeater {
            model: table.headers
            Text {
                required property string modelData
                width: table.columnWidth
                padding: 6
                text: modelData
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.primary
            }
        }
    }

    Repeater {
        model: table.rows
        Rectangle {
            id: tableRow
            required property var modelData
            required property int index
            width: row.width
            height: row.height
            color: tableRow.index % 2 === 1
                ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.04) : "transparent"
            Row {
                id: row
                Repeater {
                    model: tableRow.modelData
                    Text {
                        required property string modelData
                        width: table.columnWidth
                        padding: 6
                        text: modelData
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        font: Theme.bodyFont(ChatText.size)
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
