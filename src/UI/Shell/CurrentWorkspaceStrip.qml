import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Shell

// The strip above the list that names the current workspace: a click shows the folder in the file
// manager, the plus starts a session there, a right click opens its menu.
Rectangle {
    id: strip

    required property SidebarModel sidebar

    // A right click asks for the strip's menu.
    signal menuRequested()

    implicitHeight: stripRow.implicitHeight
    radius: height / 2
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.06)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Current workspace " + strip.sidebar.currentWorkspaceName + ", "
        + strip.sidebar.currentWorkspaceLabel

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: strip.menuRequested()
    }

    RowLayout {
        id: stripRow
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        AbstractButton {
            id: revealButton
            objectName: "revealWorkspaceButton"
            Layout.fillWidth: true
            leftPadding: 14
            topPadding: 10
            bottomPadding: 10
            Accessible.name: "Open in File Manager — " + strip.sidebar.currentWorkspaceLabel
            onClicked: strip.sidebar.workspaceMenus.reveal(strip.sidebar.currentWorkspacePath)
            background: FocusRing {
                visible: revealButton.visualFocus
            }
            contentItem: RowLayout {
                spacing: 10
                Item {
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    Image {
                        anchors.centerIn: parent
                        width: 17
                        height: 17
                        source: Symbol.url("folder.fill", Theme.accent)
                        sourceSize.width: 34
                        sourceSize.height: 34
                    }
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Label {
                        objectName: "currentWorkspaceName"
                        text: strip.sidebar.currentWorkspaceName
                        font.family: Theme.callout.family
                        font.pixelSize: Theme.callout.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "currentWorkspaceLabel"
                        text: strip.sidebar.currentWorkspaceLabel
                        font: Theme.caption2
                        color: Theme.secondary
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                }
            }
            HoverTip {
                text: "Open in File Manager — " + strip.sidebar.currentWorkspaceLabel
            }
        }

        GlassButton {
            objectName: "newSessionInWorkspaceButton"
            systemName: "plus"
            Layout.rightMargin: 4
            Accessible.name: "New session in " + strip.sidebar.currentWorkspaceName
            onClicked: strip.sidebar.actions.newSession(strip.sidebar.currentWorkspacePath)
            HoverTip {
                text: "New session in " + strip.sidebar.currentWorkspaceName
            }
        }

        Image {
            source: Symbol.url("chevron.right", Theme.tertiary)
            sourceSize.width: 20
            sourceSize.height: 20
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
            Layout.rightMargin: 12
        }
    }
}
