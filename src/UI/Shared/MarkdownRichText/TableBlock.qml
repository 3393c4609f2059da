pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrune.Shared

// A table: a tinted header row, hairline rules, striped body rows and columns aligned to the
// trailing edge when they hold figures. Below five columns it fills the width; from five on its
// columns keep their natural width (at least 88) and it scrolls sideways. Only the body rows and the
// columns in or near the view are made (`TableRows`), at the tops and places their text's measure
// gives them, their cells drawn as text until the pointer comes over one.
Item {
    id: block

    // Read null-safe throughout: a view can hold this delegate a moment after its table went.
    required property MarkdownTableModel table
    readonly property font headerFont: block.table ? block.table.headerFont(ChatText.size) : Theme.bodyFont(ChatText.size)
    readonly property font bodyFont: block.table ? block.table.bodyFont(ChatText.size) : Theme.bodyFont(ChatText.size)
    readonly property var widths: rows.widths
    readonly property real gridWidth: block.widths.reduce((sum, width) => sum + width, 0)
    readonly property color border: block.table ? block.table.border(Theme) : "transparent"
    readonly property var trailing: block.table?.trailing ?? []
    // A scrolling table narrower than the view ends with its last column, frame included.
    readonly property real shownWidth: Math.min(block.width, block.gridWidth)

    objectName: "table"
    implicitHeight: scroller.height

    // A right click offers the whole table, which a selection cannot take (it stays within a cell).
    // It takes the press for itself: the answer around the table offers its own menu otherwise.
    TapHandler {
        acceptedButtons: Qt.RightButton
        gesturePolicy: TapHandler.WithinBounds
        enabled: block.table !== null
        onTapped: (menuComponent.createObject(block) as Menu).popup()
    }

    Component {
        id: menuComponent

        FittedMenu {
            id: menu
            objectName: "tableMenu"
            onClosed: menu.destroy()

            MenuItem {
                objectName: "copyTableItem"
                text: "Copy Table"
                onTriggered: block.table?.copyAsText()
            }
            MenuItem {
                objectName: "copyTableMarkdownItem"
                text: "Copy Table as Markdown"
                onTriggered: block.table?.copyAsMarkdown()
            }
        }
    }

    TableRows {
        id: rows
        table: block.table
        blockItem: block
        bodyItem: body
        availableWidth: block.width
        textSize: block.ChatText.size
    }

    // The cell under the pointer: its row (-1 for the header row, -2 for none) and its column.
    readonly property int pointedRow: bodyHover.hovered ? rows.rowAt(bodyHover.point.position.y)
                                                        : headerHover.hovered ? -1 : -2
    readonly property int pointedColumn: {
        const hover = bodyHover.hovered ? bodyHover : headerHover;
        let right = 0;
        for (let column = 0; column < block.widths.length; ++column) {
            right += block.widths[column];
            if (hover.point.position.x < right)
                return column;
        }
        return -1;
    }

    // A cell is drawn as text, which costs a made row little (as plain text when it has no inline
    // markup); a selectable text takes its place while the pointer is over it or while it holds a
    // selection, and always for a cell of chips or formulas. It stands where its column does.
    component Cell: Item {
        id: cell
        required property var content
        required property int column
        required property real columnLeft
        required property real columnWidth
        // The cell's row in the table; -1 in the header.
        required property int row
        property bool header: false
        readonly property bool asText: TableCellText.drawnAsText(cell.content)
        readonly property bool plain: cell.asText && TableCellText.plain(cell.content)
        readonly property bool selectable: !cell.asText || cell.selecting
                                           || (block.pointedRow === cell.row && block.pointedColumn === cell.column)
        property bool selecting: false
        property real selectableHeight: 0
        readonly property font font: cell.header ? block.headerFont : block.bodyFont
        readonly property int alignment: block.trailing[cell.column] ? Text.AlignRight : Text.AlignLeft

        x: cell.columnLeft
        width: cell.columnWidth
        implicitHeight: Math.max(cell.header ? 0 : 28, (cell.asText ? drawn.implicitHeight : cell.selectableHeight) + 16)

        Text {
            id: drawn
            objectName: "cellText"
            x: 12
            y: 8
            width: cell.width - 24
            visible: cell.asText && !cell.selectable
            text: !cell.asText ? ""
                  : cell.plain ? TableCellText.plainText(cell.content)
                  : TableCellText.html(cell.content, cell.font, Theme.accent, Theme.quaternary, Theme,
                                       block.ChatText.size, 2)
            textFormat: cell.plain ? Text.PlainText : Text.RichText
            wrapMode: Text.Wrap
            // Lines 2 apart, as a cell's document spaces them.
            lineHeightMode: cell.plain ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: cell.plain ? drawnMetrics.height + 2 : 1
            // The document adds the line spacing below the last line too.
            bottomPadding: -2
            font: cell.font
            color: Theme.primary
            horizontalAlignment: cell.alignment
            onLinkActivated: link => Links.activate(link)

            FontMetrics {
                id: drawnMetrics
                font: cell.font
            }
        }

        Repeater {
            model: cell.selectable ? 1 : 0
            RichInlineText {
                x: 12
                y: 8
                width: cell.width - 24
                content: cell.content
                font: cell.font
                color: Theme.primary
                lineSpacing: 2
                muted: true
                horizontalAlignment: cell.alignment
                onSelectingChanged: cell.selecting = selecting
                onImplicitHeightChanged: cell.selectableHeight = implicitHeight
                Component.onCompleted: cell.selectableHeight = implicitHeight
            }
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
            // The style's handle (the palette's mid) all but vanishes on a dark card.
            palette.mid: Theme.tertiary
            palette.dark: Theme.secondary
        }

        Column {
            id: grid
            width: block.gridWidth

            Rectangle {
                width: grid.width
                height: headerRow.height
                color: block.table ? block.table.headerFill(Theme) : "transparent"

                HoverHandler {
                    id: headerHover
                }

                Item {
                    id: headerRow
                    // The text's measure stands for the columns not made.
                    height: rows.columns.allMade ? headerRow.childrenRect.height
                                                 : Math.max(rows.headerTextHeight, headerRow.childrenRect.height)
                    Repeater {
                        model: rows.columns
                        Cell {
                            id: headerCell
                            objectName: "headerCell"
                            content: block.table ? block.table.header(headerCell.column) : undefined
                            row: -1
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

                HoverHandler {
                    id: bodyHover
                }

                Repeater {
                    model: rows

                    Column {
                        id: bodyRow
                        required property int cellsRevision
                        required property real textHeight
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

                            Item {
                                id: cellsRow
                                // The text's measure stands for the columns not made.
                                height: rows.columns.allMade ? cellsRow.childrenRect.height
                                                             : Math.max(bodyRow.textHeight, cellsRow.childrenRect.height)
                                Repeater {
                                    model: rows.columns
                                    Cell {
                                        id: bodyCell
                                        objectName: "bodyCell"
                                        content: {
                                            // Read again as the row's cells change.
                                            void bodyRow.cellsRevision;
                                            return rows.cellAt(bodyRow.row, bodyCell.column);
                                        }
                                        row: bodyRow.row
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The frame is drawn over the part of the table near the view only, its corners rounded where
    // the table's ends are: a frame as tall as a long table would pass the scene graph's coordinate
    // limit and be drawn apart from everything else, by a pipeline of its own.
    Item {
        id: frameSlice
        objectName: "tableFrame"
        readonly property bool cutAbove: rows.shownTop > 0
        readonly property bool cutBelow: rows.shownBottom < rows.bodyHeight
        // Past a cut end by more than a corner, so that end is straight.
        readonly property real overhang: frame.radius + 1

        y: frameSlice.cutAbove ? body.y + rows.shownTop : 0
        width: block.shownWidth
        height: (frameSlice.cutBelow ? body.y + rows.shownBottom : grid.height) - frameSlice.y
        clip: frameSlice.cutAbove || frameSlice.cutBelow

        Rectangle {
            id: frame
            y: frameSlice.cutAbove ? -frameSlice.overhang : 0
            width: frameSlice.width
            height: frameSlice.height + (frameSlice.cutAbove ? frameSlice.overhang : 0)
                    + (frameSlice.cutBelow ? frameSlice.overhang : 0)
            radius: 10
            color: "transparent"
            border.width: Theme.hairlineWidth
            border.color: block.border
        }
    }
}
