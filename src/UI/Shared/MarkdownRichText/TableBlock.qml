pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A table: a tinted header row, hairline rules, striped body rows and columns aligned to the
// trailing edge when they hold figures. Below five columns it fills the width; from five on its
// columns keep their natural width (at least 88) and it scrolls sideways. Only the body rows in or
// near the view are made (`TableRows`), at the tops their text's measure gives them.
Item {
    id: block

    // Read null-safe throughout: a view can hold this delegate a moment after its table went.
    required property MarkdownTableModel table
    readonly property font headerFont: block.table ? block.table.headerFont(ChatText.size) : Theme.bodyFont(ChatText.size)
    readonly property font bodyFont: block.table ? block.table.bodyFont(ChatText.size) : Theme.bodyFont(ChatText.size)
    readonly property var widths: rows.widths
    readonly property real gridWidth: block.widths.reduce((sum, width) => sum + width, 0)
    readonly property color border: block.table ? block.table.border(Theme) : "transparent"
    // A scrolling table narrower than the view ends with its last column, frame included.
    readonly property real shownWidth: Math.min(block.width, block.gridWidth)

    objectName: "table"
    implicitHeight: scroller.height

    TableRows {
        id: rows
        table: block.table
        blockItem: block
        bodyItem: body
        availableWidth: block.width
        textSize: block.ChatText.size
    }

    component Cell: Item {
        id: cell
        required property var content
        required property int column
        property bool header: false

        width: block.widths[cell.column] ?? 0
        implicitHeight: Math.max(cell.header ? 0 : 28, text.implicitHeight + 16)

        RichInlineText {
            id: text
            x: 12
            y: 8
            width: cell.width - 24
            content: cell.content
            font: cell.header ? block.headerFont : block.bodyFont
            color: Theme.primary
            lineSpacing: 2
            muted: true
            horizontalAlignment: (block.table?.trailing ?? [])[cell.column] ? TextEdit.AlignRight : TextEdit.AlignLeft
        }
    }

    Flickable {
        id: scroller
        objectName: "tableScroller"
        width: block.shownWidth
        height: grid.height + (bar.visible ? bar.height : 0)
        contentWidth: grid.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: block.table?.scrolls ?? false
        clip: true

        ScrollBar.horizontal: ScrollBar {
            id: bar
            objectName: "tableScrollBar"
            policy: block.table?.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: block.table?.scrolls ?? false
        }

        Column {
            id: grid
            width: block.gridWidth

            Rectangle {
                width: grid.width
                height: headerRow.height
                color: block.table ? block.table.headerFill(Theme) : "transparent"

                Row {
                    id: headerRow
                    Repeater {
                        model: block.table?.headers ?? []
                        Cell {
                            required property var modelData
                            required property int index
                            objectName: "headerCell"
                            content: modelData
                            column: index
                            header: true
                        }
                    }
                }
            }

            Rectangle {
                objectName: "headerRule"
                width: grid.width
                height: 0.5
                color: block.border
            }

            Item {
                id: body
                objectName: "tableBody"
                width: grid.width
                height: rows.bodyHeight

                Repeater {
                    model: rows

                    Column {
                        id: bodyRow
                        required property var cells
                        required property bool striped
                        required property bool ruleAbove
                        required property real rowTop
                        required property int row

                        objectName: "tableRow"
                        y: bodyRow.rowTop
                        width: grid.width
                        onImplicitHeightChanged: rows.measured(bodyRow.row, bodyRow.implicitHeight)

                        Rectangle {
                            objectName: "rowRule"
                            visible: bodyRow.ruleAbove
                            width: grid.width
                            height: 0.5
                            color: block.table ? block.table.rowRule(Theme) : "transparent"
                        }

                        Rectangle {
                            width: grid.width
                            height: cellsRow.height
                            color: bodyRow.striped && block.table ? block.table.stripe(Theme) : "transparent"

                            Row {
                                id: cellsRow
                                Repeater {
                                    model: bodyRow.cells
                                    Cell {
                                        required property var modelData
                                        required property int index
                                        objectName: "bodyCell"
                                        content: modelData
                                        column: index
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "tableFrame"
        width: block.shownWidth
        height: grid.height
        radius: 10
        color: "transparent"
        border.width: 0.5
        border.color: block.border
    }
}
