pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The extensions sheet: four tabs over what the agent home offers beyond the built-in tools (the MCP
// hub's tools, skills, plugins, hook scripts), as `ExtensionsSheetModel` loads them. Every tab switch
// and Refresh loads all four again; "Loading…" shows until the newest load has landed. Return and
// Escape are "Done"; Tab reaches Refresh, the tabs and "Done", and Space presses them.
SheetFrame {
    id: sheet
    objectName: "extensionsSheet"

    property QtObject app: AppModel
    // The tab shown first (ExtensionsSheetModel.Tab).
    property int initialTab: ExtensionsSheetModel.Mcp
    readonly property ExtensionsSheetModel model: ExtensionsSheetModel {
        app: sheet.app
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 28
        radius: 14
        // Stronger in the dark scheme.
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.05)
        ColumnLayout {
            id: cardColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6
        }
    }

    component EmptyCard: Card {
        id: empty
        property string symbol
        property string title
        property string detail
        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Image {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Layout.alignment: Qt.AlignTop
                sourceSize.width: 44
                sourceSize.height: 44
                source: Symbol.url(empty.symbol, Theme.secondary)
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Text {
                    text: empty.title
                    font: Theme.headline
                    color: Theme.primary
                }
                Text {
                    text: empty.detail
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    // One plugin or hook: its symbol, name and detail line, and for a plugin whether it is on.
    component ItemCard: Card {
        id: itemCard
        // The list's roles.
        required property string name
        required property string detail
        required property bool isOn
        property string symbol
        property bool showsState: false
        property int detailElide: Text.ElideRight
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Image {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                sourceSize.width: 36
                sourceSize.height: 36
                source: Symbol.url(itemCard.symbol, Theme.accent)
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: itemCard.name
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Text {
                    text: itemCard.detail
                    font: Theme.caption2
                    color: Theme.secondary
                    elide: itemCard.detailElide
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }
            Text {
                objectName: "pluginState"
                visible: itemCard.showsState
                text: itemCard.isOn ? "On" : "Off"
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: itemCard.isOn ? Theme.accent : Theme.secondary
            }
        }
    }

    acceptable: true
    cancellable: true
    closesWithCtrlW: true
    spacing: 0
    minimumWidth: 560
    minimumHeight: 480
    implicitWidth: 640
    implicitHeight: 620
    onAccepted: sheet.finished()
    onCancelled: sheet.finished()
    Component.onCompleted: sheet.model.show(sheet.initialTab)

    // Header.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.bottomMargin: 14

        Image {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            sourceSize.width: 56
            sourceSize.height: 56
            source: Symbol.url("square.grid.2x2.fill", Theme.accent)
        }
        ColumnLayout {
            spacing: 2
            Text {
                text: "Extensions"
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                text: "MCP · Skills · Plugins · Hooks"
                font: Theme.callout
                color: Theme.secondary
            }
        }
        Item {
            Layout.fillWidth: true
        }
        GlassButton {
            objectName: "refreshButton"
            systemName: "arrow.clockwise"
            focusPolicy: Qt.StrongFocus
            Accessible.name: "Refresh"
            onClicked: sheet.model.reload()
            HoverTip {
                text: "Refresh"
            }
        }
    }

    // Tab row.
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Layout.bottomMargin: 12

        Repeater {
            model: 4
            delegate: Button {
                id: tabButton
                required property int index
                readonly property bool current: sheet.model.tab === tabButton.index
                readonly property color tint: tabButton.current ? Theme.accent
                    : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.6)
                objectName: "tab:" + sheet.model.tabTitle(tabButton.index)
                focusPolicy: Qt.StrongFocus
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8
                // A tab, not a command: Return on it stays the sheet's "Done".
                Accessible.role: Accessible.PageTab
                Accessible.name: sheet.model.tabTitle(tabButton.index)
                Accessible.checked: tabButton.current
                onClicked: sheet.model.tab = tabButton.index

                contentItem: Row {
                    spacing: 6
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        sourceSize.width: 24
                        sourceSize.height: 24
                        source: Symbol.url(sheet.model.tabSymbol(tabButton.index), tabButton.tint)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.model.tabTitle(tabButton.index)
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: tabButton.current ? Theme.accent : Theme.primary
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(tabButton.tint.r, tabButton.tint.g, tabButton.tint.b,
                                   (tabButton.current ? 0.16 : 0.06) + (tabButton.down ? 0.08 : tabButton.hovered ? 0.04 : 0))
                    border.width: tabButton.visualFocus ? 2 : Theme.hairlineWidth
                    border.color: tabButton.visualFocus ? Theme.focusRing : Theme.hairline
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }

    // Content.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        Column {
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            visible: sheet.model.isLoading
            spacing: 8
            SteppedSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                implicitWidth: 28
                implicitHeight: 28
            }
            Text {
                text: "Loading…"
                font: Theme.callout
                color: Theme.secondary
            }
        }

        Flickable {
            id: cards
            objectName: "extensionsCards"
            // Below the last card.
            readonly property real bottomRoom: 20
            anchors.fill: parent
            visible: !sheet.model.isLoading
            clip: true
            contentWidth: width
            contentHeight: cardsColumn.implicitHeight + cards.bottomRoom
            boundsBehavior: Flickable.StopAtBounds
            // Only for a tab taller than the sheet (a long skills listing): a list scrolls in itself.
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
                visible: cards.contentHeight > cards.height
            }

            ColumnLayout {
                id: cardsColumn
                width: cards.width - 12
                spacing: 12

                // However many servers, plugins or hooks there are, the tab's list makes only the
                // cards in view, scrolling within at most the sheet's height: the sheet itself then
                // has nothing to scroll. The other tabs' lists are out of the layout, spacing and all.
                // MCP.
                RowsInView {
                    id: mcpCards
                    objectName: "mcpCards"
                    visible: mcpCards.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: mcpCards.implicitHeight
                    maximumLength: cards.height - cards.bottomRoom
                    spacing: cardsColumn.spacing
                    model: sheet.model.tab === ExtensionsSheetModel.Mcp ? sheet.model.mcpLines : []
                    delegate: Card {
                        id: mcpCard
                        objectName: "mcpCard"
                        required property string modelData
                        width: mcpCards.rowWidth
                        TextEdit {
                            text: mcpCard.modelData
                            readOnly: true
                            selectByMouse: true
                            font: Theme.captionMono
                            color: Theme.primary
                            selectionColor: Theme.accent
                            wrapMode: TextEdit.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                // Skills.
                Card {
                    objectName: "skillsCard"
                    visible: sheet.model.tab === ExtensionsSheetModel.Skills && sheet.model.skillsText !== ""
                    TextEdit {
                        text: sheet.model.skillsText
                        readOnly: true
                        selectByMouse: true
                        font: Theme.caption
                        color: Theme.primary
                        selectionColor: Theme.accent
                        wrapMode: TextEdit.Wrap
                        Layout.fillWidth: true
                    }
                }
                EmptyCard {
                    objectName: "noSkillsCard"
                    visible: sheet.model.tab === ExtensionsSheetModel.Skills && sheet.model.skillsText === ""
                    symbol: "sparkles"
                    title: "No skills found"
                    detail: "Drop SKILL.md folders into ~/.zori/skills"
                }

                // Plugins.
                RowsInView {
                    id: pluginCards
                    objectName: "pluginCards"
                    visible: pluginCards.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: pluginCards.implicitHeight
                    maximumLength: cards.height - cards.bottomRoom
                    spacing: cardsColumn.spacing
                    model: sheet.model.tab === ExtensionsSheetModel.Plugins ? sheet.model.plugins : null
                    delegate: ItemCard {
                        objectName: "pluginCard"
                        width: pluginCards.rowWidth
                        symbol: "puzzlepiece.extension.fill"
                        showsState: true
                        detailElide: Text.ElideMiddle
                    }
                }
                EmptyCard {
                    objectName: "noPluginsCard"
                    visible: sheet.model.tab === ExtensionsSheetModel.Plugins && !sheet.model.hasPlugins
                    symbol: "puzzlepiece.extension"
                    title: "No plugins installed"
                    detail: "Installed plugins appear under ~/.zori/installed-plugins"
                }

                // Hooks.
                RowsInView {
                    id: hookCards
                    objectName: "hookCards"
                    visible: hookCards.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: hookCards.implicitHeight
                    maximumLength: cards.height - cards.bottomRoom
                    spacing: cardsColumn.spacing
                    model: sheet.model.tab === ExtensionsSheetModel.Hooks ? sheet.model.hooks : null
                    delegate: ItemCard {
                        objectName: "hookCard"
                        width: hookCards.rowWidth
                        symbol: "link"
                    }
                }
                EmptyCard {
                    objectName: "noHooksCard"
                    visible: sheet.model.tab === ExtensionsSheetModel.Hooks && !sheet.model.hasHooks
                    symbol: "link"
                    title: "No hooks discovered"
                    detail: "Place scripts in ~/.zori/hooks or .zori/hooks"
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Layout.topMargin: 16

        Text {
            objectName: "statusText"
            visible: sheet.model.status !== ""
            text: sheet.model.status
            font: Theme.caption2
            color: Theme.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item {
            Layout.fillWidth: true
        }
        SheetButton {
            objectName: "doneButton"
            text: "Done"
            prominent: true
            onClicked: sheet.finished()
        }
    }
}
