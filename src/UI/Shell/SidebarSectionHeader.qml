import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Shell

// The header of a status, workspace or "Archived" section: chevron, symbol, title and count. A
// click collapses or expands it; a workspace header's title switches to that workspace instead.
// Built, like the rows, from template buttons and plain texts, which the build compiles ahead of
// time.
Item {
    id: header

    required property SidebarModel sidebar
    required property string kind
    required property string key
    required property string title
    required property string stateSymbol
    required property string stateColour
    required property int sectionCount
    required property bool collapsed
    required property bool current
    required property string headerHelp
    required property string workspacePath
    required property string workspaceHelp

    // A right click on a workspace header asks for its menu.
    signal menuRequested()

    readonly property bool searching: header.sidebar.filter !== ""
    readonly property color symbolColour: header.kind === "archived" ? Theme.secondary
        : header.kind === "workspace" ? (header.current ? Theme.accent : Theme.secondary)
        : SidebarColours.state(header.stateColour)

    objectName: "sectionHeader"
    implicitHeight: 30
    Accessible.role: Accessible.Button
    readonly property string countText: header.sectionCount + (header.sectionCount === 1 ? " session" : " sessions")
    Accessible.name: header.kind === "workspace"
        ? "Workspace " + header.title + ", " + header.countText + ", " + header.workspaceHelp
        : header.title + ", " + header.countText
    Accessible.description: header.kind !== "workspace" ? (header.collapsed ? "Expand" : "Collapse")
        : header.current ? "Current workspace" : "Activate to switch workspace"
    Accessible.selected: header.kind === "workspace" && header.current

    // A workspace's folder, over the whole row.
    HoverTip {
        text: header.kind === "workspace" ? header.workspaceHelp : ""
    }

    TapHandler {
        enabled: header.kind === "workspace"
        acceptedButtons: Qt.RightButton
        onTapped: header.menuRequested()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: header.kind === "workspace" ? 8 : 6

        T.AbstractButton {
            id: chevronButton
            objectName: "sectionToggle"
            // Collapsing is off while searching: status and workspace chevrons are disabled, the
            // Archived header stays enabled and does nothing.
            enabled: !(header.searching && header.kind !== "archived")
            implicitWidth: 16
            implicitHeight: 16
            onClicked: header.sidebar.toggleSection(header.key)
            background: FocusRing {
                visible: chevronButton.visualFocus
            }
            contentItem: Image {
                source: Symbol.url("chevron.right", Theme.tertiary)
                sourceSize.width: 20
                sourceSize.height: 20
                rotation: header.collapsed ? 0 : 90
                Behavior on rotation {
                    NumberAnimation { duration: 120 }
                }
            }
            HoverTip {
                text: header.kind === "workspace" ? (header.collapsed ? "Expand workspace" : "Collapse workspace")
                    : header.headerHelp
            }
        }

        T.AbstractButton {
            id: titleButton
            objectName: "sectionTitle"
            // A workspace's title switches to it, searching or not.
            enabled: header.kind === "workspace" || chevronButton.enabled
            Layout.fillWidth: true
            implicitHeight: 24
            onClicked: header.kind === "workspace" ? header.sidebar.actions.activateWorkspace(header.workspacePath)
                : header.sidebar.toggleSection(header.key)
            background: FocusRing {
                visible: titleButton.visualFocus
            }
            contentItem: RowLayout {
                spacing: 6
                Image {
                    source: Symbol.url(header.kind === "archived" ? "archivebox"
                        : header.kind === "workspace" ? (header.current ? "folder.fill" : "folder")
                        : header.stateSymbol, header.symbolColour)
                    sourceSize.width: 24
                    sourceSize.height: 24
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                }
                Text {
                    text: header.title
                    font.family: Theme.caption.family
                    font.pixelSize: header.kind === "workspace" ? Theme.caption.pixelSize : Theme.caption2.pixelSize
                    font.weight: Font.DemiBold
                    color: header.current ? Theme.primary : Theme.secondary
                    elide: Text.ElideRight
                    // Room left for the count, and for the "Current" badge when it shows, clear of
                    // the plus beside them.
                    Layout.maximumWidth: header.width - (header.current ? 190 : 120)
                }
                CountBadge {
                    count: header.sectionCount
                    Layout.leftMargin: 2
                }
                Text {
                    objectName: "currentBadge"
                    visible: header.current
                    text: "Current"
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.accent
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 3
                    bottomPadding: 3
                    Rectangle {
                        z: -1
                        anchors.fill: parent
                        radius: height / 2
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            HoverTip {
                text: header.headerHelp
            }
        }

        T.AbstractButton {
            id: newSessionButton
            objectName: "workspaceNewSession"
            visible: header.kind === "workspace"
            implicitWidth: 22
            implicitHeight: 22
            Accessible.name: "New session in " + header.title
            onClicked: header.sidebar.actions.newSession(header.workspacePath)
            background: FocusRing {
                visible: newSessionButton.visualFocus
            }
            contentItem: Item {
                Image {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    source: Symbol.url("plus", Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.75))
                    sourceSize.width: 28
                    sourceSize.height: 28
                }
            }
            HoverTip {
                text: "New session in " + header.title
            }
        }
    }
}
