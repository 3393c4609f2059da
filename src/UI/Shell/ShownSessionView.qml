import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Inspector
import Kestrune.Session
import Kestrune.Shared

// The desk shell of the shown session: the toolbar with its title, the session screen (its
// scrollback, plan panel and banners) and the composer below, and the drop target over all of it.
Pane {
    id: view
    objectName: "shownSession"
    padding: 0

    // The session screen's view model while a session is selected.
    readonly property SessionScreenModel screen: (screenLoader.item as SessionScreen)?.screen ?? null

    // The window carries the session's title while the desk shows.
    Binding {
        target: view.Window.window
        property: "title"
        value: toolbar.toolbar.windowTitle
        when: view.visible && view.Window.window !== null
    }

    // Files and pictures dropped anywhere on the column under the toolbar become the composer's chips;
    // there is no column to drop on while the loading card stands in its place.
    MimeDropTarget {
        id: deskDrop
        objectName: "deskDropTarget"
        y: toolbar.height
        width: view.width
        height: Math.max(0, view.height - toolbar.height)
        enabled: AppModel.selectedSessionId !== "" && !(view.screen?.showsNewSessionPlaceholder ?? false)
        attachments: shownComposer.attachments
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SessionToolbar {
            id: toolbar
            screen: view.screen
            Layout.fillWidth: true
        }

        // The session screen lives while a session is selected: its state stays across switches.
        Loader {
            id: screenLoader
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
                screen: view.screen
            }
        }
    }

    QuickAskButton {
        parent: toolbar.quickAskSlot
        implicitWidth: 30
        implicitHeight: 30
    }

    FileDropOverlay {
        x: deskDrop.x
        y: deskDrop.y
        width: deskDrop.width
        height: deskDrop.height
        visible: deskDrop.hovering
    }

    // The attachment lightbox goes over the whole desk, shown while the chips'
    // `attachmentLightbox` holds an item (`shownComposer.attachments.attachmentLightbox`).
    MediaLightboxHost {
        objectName: "attachmentLightboxSlot"
        anchors.fill: parent
        holder: shownComposer.attachments
        itemName: "attachmentLightbox"
    }

    Label {
        anchors.centerIn: parent
        visible: AppModel.selectedSessionId === ""
        text: "Select a session"
        opacity: 0.6
    }
}
