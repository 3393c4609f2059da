pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Kestrune.App
import Kestrune.Shared
import Kestrune.Shell

// The session sidebar: header, search, the current workspace, the sessions in sections, and the
// footer line with the selection's actions. Its logic lives in `SidebarModel`; this lays it out.
Rectangle {
    id: dashboard
    objectName: "dashboardSidebar"

    // The app model, or a stand-in that implements the sidebar's operations.
    property QtObject app: AppModel
    readonly property SidebarModel model: SidebarModel {
        app: dashboard.app
    }
    readonly property SidebarFooter footer: SidebarFooter {
        refreshingToken: AppModel.isRefreshingToken
        selectionCount: dashboard.model.selection.count
        zoriProvider: AppModel.inferenceProvider === Enums.Zori
        usageVisible: AppModel.usageVisible
        statusMessage: AppModel.statusMessage
        canUndoDelete: AppModel.canUndoDelete
        creditBalance: AppModel.creditBalance
        autoTopupInfo: AppModel.autoTopupInfo
    }

    // Return on a row: the keyboard goes on into the shown session.
    signal sessionEntered

    color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, 0.6)

    // Ctrl+Page Up and Ctrl+Page Down show the session above or below the shown one from anywhere
    // in the window.
    Shortcut {
        sequence: "Ctrl+PgUp"
        onActivated: dashboard.step(-1)
    }
    Shortcut {
        sequence: "Ctrl+PgDown"
        onActivated: dashboard.step(1)
    }
    function step(offset: int) {
        dashboard.model.selection.step(offset)
        const picked = dashboard.model.selection.ids
        if (picked.length === 1)
            list.positionViewAtIndex(dashboard.model.rowOf(picked[0]), ListView.Contain)
    }

    Component.onCompleted: dashboard.model.seedSelectionOnAppear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "sidebarHeader"
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 10

            Text {
                text: "Sessions"
                font: Theme.headline
                color: Theme.primary
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
            GlassButton {
                id: openWorkspaceButton
                objectName: "openWorkspaceButton"
                systemName: "plus"
                Accessible.name: "Open workspace"
                onClicked: dashboard.model.actions.openWorkspace()
                HoverTip {
                    text: "Open workspace…"
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: dashboard.openNewSessionMenu(openWorkspaceButton)
                }
            }
            GlassButton {
                objectName: "groupingToggle"
                systemName: dashboard.model.groupByWorkspace ? "folder" : "list.bullet"
                Accessible.name: dashboard.model.groupByWorkspace ? "Group by workspace" : "Group by status"
                Accessible.description: "Toggles between status and workspace grouping"
                onClicked: dashboard.model.toggleGrouping()
                HoverTip {
                    text: dashboard.model.groupByWorkspace
                        ? "Grouped by workspace — click for status (Working / Idle / Inactive)"
                        : "Grouped by status — click for workspace"
                }
            }
            GlassButton {
                objectName: "settingsButton"
                systemName: "gearshape"
                Accessible.name: "Settings"
                onClicked: dashboard.model.actions.openSettings()
                HoverTip {
                    text: "Settings"
                }
            }
        }

        FieldBackground {
            id: searchBox
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 10
            implicitHeight: searchRow.implicitHeight + 2 * verticalPadding
            radius: height / 2
            focused: searchField.activeFocus

            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.leftMargin: searchBox.horizontalPadding
                anchors.rightMargin: searchBox.horizontalPadding
                spacing: 8
                Image {
                    objectName: "searchSymbol"
                    source: Symbol.url("magnifyingglass", Theme.secondary)
                    sourceSize.width: 28
                    sourceSize.height: 28
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    placeholderText: "Search sessions"
                    font: Theme.callout
                    background: null
                    padding: 0
                    Layout.fillWidth: true
                    onTextChanged: dashboard.model.filter = text
                    // Escape empties a search first; an empty field leaves the key to others.
                    Keys.onEscapePressed: event => {
                        event.accepted = searchField.text !== ""
                        searchField.clear()
                    }
                }
            }
        }

        CurrentWorkspaceStrip {
            objectName: "currentWorkspaceStrip"
            visible: dashboard.model.currentWorkspaceName !== ""
            sidebar: dashboard.model
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            onMenuRequested: dashboard.openWorkspaceMenu(dashboard.model.currentWorkspacePath, true, this)
        }

        ListView {
            id: list
            objectName: "sessionList"
            model: dashboard.model
            reuseItems: true
            // Rows are made (or taken back from the pool) as they scroll in: rows built ahead out
            // of sight cost some 80 KiB each on every start, and the scroll is no slower without.
            cacheBuffer: 0
            clip: true
            focus: true
            // No current row: the keyboard stays with the list itself, whose keys move the selection
            // (a current row would take it, a section header too).
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Shown while rows are out of view, not only while the list moves.
            ScrollBar.vertical: ScrollBar {
                objectName: "sessionListScrollBar"
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            // Set by the keyboard coming in (F6) or a key in the list, cleared by a click on a row:
            // the selected row then wears the focus ring.
            property bool byKeyboard: false
            readonly property real page: Math.max(list.height / 2, list.height - 64)
            function scrollTo(y: real) {
                list.contentY = Math.max(list.originY, Math.min(list.originY + list.contentHeight - list.height, y))
            }
            onActiveFocusChanged: list.byKeyboard = list.activeFocus && list.Window.activeFocusItem === list

            // The list's own keys: Up and Down show the session above or below, Return goes into
            // it, F2 renames it, Delete and Backspace delete the selection. Page Up and Page Down
            // scroll a listful less a row, Home and End to the list's ends, the selection left as it
            // is (showing a session opens it). In the rename field the keys edit the text.
            Keys.onPressed: (event) => {
                if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                    return
                list.byKeyboard = true
                event.accepted = true
                const shown = AppModel.selectedSessionId
                switch (event.key) {
                case Qt.Key_Up:
                    dashboard.step(-1)
                    break
                case Qt.Key_Down:
                    dashboard.step(1)
                    break
                case Qt.Key_Return:
                case Qt.Key_Enter:
                    if (shown !== "")
                        dashboard.sessionEntered()
                    break
                case Qt.Key_F2:
                    if (shown !== "")
                        dashboard.model.beginRename(shown)
                    break
                case Qt.Key_Delete:
                case Qt.Key_Backspace:
                    dashboard.model.actions.deleteSelection()
                    break
                case Qt.Key_PageUp:
                    list.scrollTo(list.contentY - list.page)
                    break
                case Qt.Key_PageDown:
                    list.scrollTo(list.contentY + list.page)
                    break
                case Qt.Key_Home:
                    list.positionViewAtBeginning()
                    break
                case Qt.Key_End:
                    list.positionViewAtEnd()
                    break
                default:
                    event.accepted = false
                }
            }

            // A search that matches no session says so, rather than leave the list empty; not while
            // its matches among the stored sessions are still on their way.
            Text {
                parent: list
                objectName: "noMatches"
                visible: list.count === 0 && dashboard.model.filter !== "" && !dashboard.model.awaitingOlderMatches
                x: 14
                y: 12
                width: list.width - 28
                text: "No sessions match the search"
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.WordWrap
            }

            // Come in by the keyboard with no row selected, the list itself wears the focus ring.
            Rectangle {
                parent: list
                anchors.fill: parent
                anchors.margins: 4
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
                visible: list.activeFocus && list.byKeyboard && dashboard.model.selection.count === 0
            }

            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice {
                    roleValue: "row"
                    SessionRowView {
                        sidebar: dashboard.model
                        keyboardRing: list.activeFocus && list.byKeyboard
                        onClickedByPointer: list.byKeyboard = false
                        onMenuRequested: (x, y) => dashboard.openRowMenu(sessionId, this)
                    }
                }
                DelegateChoice {
                    SidebarSectionHeader {
                        sidebar: dashboard.model
                        width: list.width
                        onMenuRequested: dashboard.openWorkspaceMenu(workspacePath, false, this)
                    }
                }
            }
        }

        // Under the unfiltered list: how many stored sessions it leaves out.
        Text {
            objectName: "olderSessionsNote"
            visible: text.length > 0
            text: dashboard.model.olderSessionsNote
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.WordWrap
            topPadding: 8
            bottomPadding: 8
            leftPadding: 14
            rightPadding: 14
            Layout.fillWidth: true
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.hairline
        }

        SidebarFooterBar {
            footer: dashboard.footer
            Layout.fillWidth: true

            // The actions for a selection of several rows, down here rather than above the list: a
            // line appearing above the rows as the second one is selected would move the next row a
            // Ctrl-click aims at from under the pointer.
            Repeater {
                objectName: "selectionActions"
                model: dashboard.model.actions.selectionButtons
                delegate: GlassButton {
                    required property var modelData
                    objectName: "selectionAction"
                    systemName: modelData.symbol
                    Accessible.name: modelData.tooltip
                    onClicked: dashboard.model.actions.triggerSelectionAction(modelData.action)
                    HoverTip {
                        text: parent.modelData.tooltip
                    }
                }
            }
        }
    }

    // The context menus are built on their first opening rather than with the sidebar, whose first
    // frame shows none of them; kept after. What a menu shows is held here.
    QtObject {
        id: rowMenuState
        property string sessionId
        property var items: []
        property Menu menu: null
    }
    QtObject {
        id: workspaceMenuState
        property string path
        property var items: []
        property Menu menu: null
    }
    QtObject {
        id: newSessionMenuState
        property var items: []
        property Menu menu: null
    }

    function openRowMenu(id: string, anchor: Item) {
        rowMenuState.sessionId = id
        rowMenuState.items = dashboard.model.actions.rowMenu(id)
        if (rowMenuState.menu === null)
            rowMenuState.menu = rowMenuComponent.createObject(dashboard) as Menu
        rowMenuState.menu.popup(anchor)
    }

    function openWorkspaceMenu(path: string, strip: bool, anchor: Item) {
        workspaceMenuState.path = path
        workspaceMenuState.items = strip ? dashboard.model.workspaceMenus.currentWorkspaceMenu()
            : dashboard.model.workspaceMenus.sectionMenu(path)
        if (workspaceMenuState.menu === null)
            workspaceMenuState.menu = workspaceMenuComponent.createObject(dashboard) as Menu
        workspaceMenuState.menu.popup(anchor)
    }

    // The open-workspace button's menu, built as it opens: its new session in the current
    // workspace keeps the folder that was current then.
    function openNewSessionMenu(anchor: Item) {
        newSessionMenuState.items = dashboard.model.actions.newSessionMenu()
        if (newSessionMenuState.menu === null)
            newSessionMenuState.menu = newSessionMenuComponent.createObject(dashboard) as Menu
        newSessionMenuState.menu.popup(anchor)
    }

    Component {
        id: rowMenuComponent

        FittedMenu {
            id: rowMenu
            objectName: "rowMenu"
            // Opened by a click, it takes the keyboard so Escape and the arrows reach it.
            focus: true

            Instantiator {
                model: rowMenuState.items
                delegate: MenuItem {
                    id: menuItem
                    required property var modelData
                    text: modelData.label
                    // "Delete…" reads as what it is. Fusion draws an item's label in the text colour,
                    // the basic style in the window text colour.
                    palette.text: menuItem.modelData.destructive === true ? Theme.red : Theme.primary
                    palette.windowText: menuItem.modelData.destructive === true ? Theme.red : Theme.primary
                    onTriggered: dashboard.model.actions.triggerRowAction(rowMenuState.sessionId, modelData.action)

                    // A divider above the items that begin a group.
                    Rectangle {
                        visible: menuItem.modelData.dividerBefore === true
                        x: 8
                        width: menuItem.width - 16
                        height: 1
                        color: Theme.quaternary
                    }
                }
                onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => rowMenu.removeItem(object)
            }
        }
    }

    // A workspace section header's menu, or the current-workspace strip's.
    Component {
        id: workspaceMenuComponent

        FittedMenu {
            id: workspaceMenu
            objectName: "workspaceMenu"
            focus: true

            Instantiator {
                model: workspaceMenuState.items
                delegate: MenuItem {
                    id: workspaceMenuItem
                    required property var modelData
                    text: modelData.label
                    onTriggered: dashboard.model.workspaceMenus.trigger(workspaceMenuState.path, modelData.action)

                    // A divider above the items that begin a group.
                    Rectangle {
                        visible: workspaceMenuItem.modelData.dividerBefore === true
                        x: 8
                        width: workspaceMenuItem.width - 16
                        height: 1
                        color: Theme.quaternary
                    }
                }
                onObjectAdded: (index, object) => workspaceMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => workspaceMenu.removeItem(object)
            }
        }
    }

    Component {
        id: newSessionMenuComponent

        FittedMenu {
            id: newSessionMenu
            objectName: "newSessionMenu"
            focus: true

            Instantiator {
                model: newSessionMenuState.items
                delegate: MenuItem {
                    id: newSessionItem
                    required property var modelData
                    text: modelData.label
                    onTriggered: dashboard.model.actions.triggerNewSessionItem(modelData.action, modelData.path)

                    // A divider above the items that begin a group.
                    Rectangle {
                        visible: newSessionItem.modelData.dividerBefore === true
                        x: 8
                        width: newSessionItem.width - 16
                        height: 1
                        color: Theme.quaternary
                    }
                }
                onObjectAdded: (index, object) => newSessionMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => newSessionMenu.removeItem(object)
            }
        }
    }
}
