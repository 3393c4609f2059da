import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Session

// The session's title with its folder beneath (this desktop's windows have no subtitle line); a
// click opens the title menu: "Rename…", and with a folder "Copy Path" and "Show in File Manager".
ToolButton {
    id: button
    objectName: "sessionTitleButton"

    required property SessionToolbarModel toolbar
    signal renameRequested

    leftPadding: 10
    rightPadding: 10
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: button.toolbar.windowTitle
    Accessible.description: button.toolbar.windowSubtitle

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                objectName: "shownTitle"
                text: button.toolbar.windowTitleText
                font.family: Theme.headline.family
                font.pixelSize: Theme.headline.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                // Whole pixels: the layout rounds a width down, and a fraction short elides.
                Layout.maximumWidth: Math.ceil(implicitWidth)
            }
            // Apart from the title, so no eliding takes it.
            Label {
                objectName: "shownTitleMark"
                visible: text !== ""
                text: button.toolbar.windowTitleMark
                font.family: Theme.headline.family
                font.pixelSize: Theme.headline.pixelSize
                color: Theme.secondary
                maximumLineCount: 1
            }
        }
        Label {
            objectName: "sessionTitleFolder"
            visible: text !== ""
            text: button.toolbar.windowSubtitle
            font: Theme.caption2
            color: Theme.secondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }

    onClicked: titleMenu.opened ? titleMenu.close() : titleMenu.open()

    FittedMenu {
        id: titleMenu
        objectName: "sessionTitleMenu"
        y: button.height

        MenuItem {
            text: "Rename…"
            onTriggered: button.renameRequested()
        }
        MenuSeparator {
            visible: button.toolbar.folderPath !== ""
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: "Copy Path"
            visible: button.toolbar.folderPath !== ""
            height: visible ? implicitHeight : 0
            onTriggered: button.toolbar.copyPath()
        }
        MenuItem {
            text: "Show in File Manager"
            visible: button.toolbar.folderPath !== ""
            height: visible ? implicitHeight : 0
            onTriggered: button.toolbar.showInFileManager()
        }
    }
}
