pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Kestrune.App
import Kestrune.Shared
import Kestrune.Shell

// The session sidebar: header with the selection's actions, search, the current workspace, the
// sessions in sections, and the footer line. Its logic lives in `SidebarModel`; this lays it out.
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
        creditBalance: AppModel.creditBalance
        autoTopupInfo: AppModel.autoTopupInfo
    }

    color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, 0.6)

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

            Label {
                text: "Sessions"
                font: Theme.headline
                color: Theme.primary
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Repeater {
                objectName: "selectionActions"
                model: dashboard.model.selection.count >= 2 ? dashboard.model.actions.selectionActions() : []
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
            GlassButton {
                objectName: "openWorkspaceButton"
                systemName: "plus"
                Accessible.name: "Open workspace"
                onClicked: AppModel.showWorkspaceAccessPrompt()
                HoverTip {
                    text: "Open workspace…"
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: newSessionMenu.popup()
                }
                Menu {
                    id: newSessionMenu
                    MenuItem {
                        visible: dashboard.model.currentWorkspaceName !== ""
                        height: visible ? implicitHeight : 0
                        text: "New session in " + dashboard.model.currentWorkspaceName
                        onTriggered: dashboard.model.actions.newSession(dashboard.model.currentWorkspacePath)
                    }
                    MenuItem {
                        text: "New session in current workspace"
                        onTriggered: dashboard.model.actions.newSession("")
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: "Open workspace…"
                        onTriggered: AppModel.showWorkspaceAccessPrompt()
                    }
                    MenuItem {
                        text: "Choose folder…"
                        onTriggered: dashboard.model.actions.chooseFolder()
                    }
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
                systemName: "gearshape"
                Accessible.name: "Settings"
                onClicked: AppModel.openSettingsWindow()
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
                }
            }
        }

        Rectangle {
            objectName: "currentWorkspaceStrip"
            visible: dashboard.model.currentWorkspaceName !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            implicitHeight: stripRow.implicitHeight + 16
            radius: 12
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.06)
            Accessible.name: "Current workspace " + dashboard.model.currentWorkspaceName + ", "
                + dashboard.model.currentWorkspaceLabel

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: workspaceMenu.openFor(dashboard.model.currentWorkspacePath, true, parent)
            }

            RowLayout {
                id: stripRow
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 4
                spacing: 10
                Image {
                    source: Symbol.url("folder.fill", Theme.accent)
                    sourceSize.width: 36
                    sourceSize.height: 36
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    TapHandler {
                        onTapped: dashboard.model.workspaceMenus.reveal(dashboard.model.currentWorkspacePath)
                    }
                    Label {
                        text: dashboard.model.currentWorkspaceName
                        font: Theme.callout
                        color: Theme.primary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        HoverTip {
                            text: "Open in File Manager — " + dashboard.model.currentWorkspaceLabel
                        }
                    }
                    Label {
                        text: dashboard.model.currentWorkspaceLabel
                        font: Theme.caption2
                        color: Theme.secondary
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                        HoverTip {
                            text: "Open in File Manager — " + dashboard.model.currentWorkspaceLabel
                        }
                    }
                }
                GlassButton {
                    systemName: "plus"
                    Accessible.name: "New session in " + dashboard.model.currentWorkspaceName
                    onClicked: dashboard.model.actions.newSession(dashboard.model.currentWorkspacePath)
                    HoverTip {
                        text: "New session in " + dashboard.model.currentWorkspaceName
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "sessionList"
            model: dashboard.model
            reuseItems: true
            clip: true
            focus: true
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            // The list's own Delete command; in the rename field both keys edit the text.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
                    dashboard.model.actions.deleteSelection()
                    event.accepted = true
                }
            }

            delegate: DelegateChooser {
                role: "kind"
                DelegateChoice {
                    roleValue: "row"
                    SessionRowView {
                        sidebar: dashboard.model
                        onMenuRequested: (x, y) => rowMenu.openFor(sessionId, this)
                    }
                }
                DelegateChoice {
                    SidebarSectionHeader {
                        sidebar: dashboard.model
                        width: ListView.view.width
                        onMenuRequested: workspaceMenu.openFor(workspacePath, false, this)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.hairline
        }

        SidebarFooterBar {
            footer: dashboard.footer
            Layout.fillWidth: true
        }
    }

    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property string sessionId
        property var items: []

        function openFor(id: string, anchor: Item) {
            rowMenu.sessionId = id
            rowMenu.items = dashboard.model.actions.rowMenu(id)
            rowMenu.popup(anchor)
        }

        Instantiator {
            model: rowMenu.items
            delegate: MenuItem {
                id: menuItem
                required property var modelData
                text: modelData.label
                onTriggered: dashboard.model.actions.triggerRowAction(rowMenu.sessionId, modelData.action)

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

    // A workspace section header's menu, or the current-workspace strip's.
    Menu {
        id: workspaceMenu
        objectName: "workspaceMenu"
        property string path
        property var items: []

        function openFor(path: string, strip: bool, anchor: Item) {
            workspaceMenu.path = path
            workspaceMenu.items = strip ? dashboard.model.workspaceMenus.currentWorkspaceMenu()
                : dashboard.model.workspaceMenus.sectionMenu(path)
            workspaceMenu.popup(anchor)
        }

        Instantiator {
            model: workspaceMenu.items
            delegate: MenuItem {
                id: workspaceMenuItem
                required property var modelData
                text: modelData.label
                onTriggered: dashboard.model.workspaceMenus.trigger(workspaceMenu.path, modelData.action)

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
