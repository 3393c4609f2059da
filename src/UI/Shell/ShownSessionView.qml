import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Session

// The shown session: its title, folder and activity above the session screen.
Pane {
    id: view
    objectName: "shownSession"
    padding: 0

    // Files and pictures dropped anywhere on the column become the composer's chips.
    MimeDropTarget {
        id: deskDrop
        anchors.fill: parent
        attachments: shownComposer.attachments
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Label {
            objectName: "shownTitle"
            text: AppModel.sessionChrome.title
            font.weight: Font.DemiBold
            font.pixelSize: 18
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 28
            Layout.rightMargin: 28
        }
        Label {
            text: AppModel.sessionChrome.subtitle + (AppModel.sessionChrome.modelId === "" ? "" : " · " + AppModel.sessionChrome.modelId)
            opacity: 0.6
            elide: Text.ElideMiddle
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
        }
        Label {
            objectName: "shownActivity"
            visible: AppModel.selectedSessionId !== ""
            text: AppModel.sessionChrome.activityLabel
            opacity: 0.8
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
        }

        // The session screen lives while a session is selected: its state stays across switches.
        Loader {
            id: sessionScreenLoader
            objectName: "sessionScreenLoader"
            active: AppModel.selectedSessionId !== ""
            sourceComponent: SessionScreen {}
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        // The draft goes to the session shown when Return was pressed; it stays when nothing was sent.
        Item {
            visible: AppModel.activeSession.present
            implicitHeight: shownComposer.implicitHeight
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 10
            Layout.bottomMargin: 12

            ComposerBar {
                id: shownComposer
                objectName: "shownComposer"
                width: parent.width
                visible: parent.visible
                screen: sessionScreenLoader.item ? (sessionScreenLoader.item as SessionScreen).screen : null
            }
        }
    }

    FileDropOverlay {
        anchors.fill: parent
        visible: deskDrop.hovering
    }

    Label {
        anchors.centerIn: parent
        visible: AppModel.selectedSessionId === ""
        text: "Select a session"
        opacity: 0.6
    }
}
