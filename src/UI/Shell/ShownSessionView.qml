pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Session

// The shown session as plain text: its title, folder and activity, then its cards one row each
// (kind and body). A stand-in until the session screen draws real cards.
Pane {
    id: view
    objectName: "shownSession"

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
        }
        Label {
            text: AppModel.sessionChrome.subtitle + (AppModel.sessionChrome.modelId === "" ? "" : " · " + AppModel.sessionChrome.modelId)
            opacity: 0.6
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
        Label {
            objectName: "shownActivity"
            text: AppModel.sessionChrome.activityLabel
            opacity: 0.8
            Layout.fillWidth: true
        }

        ListView {
            id: cards
            objectName: "shownCards"
            clip: true
            spacing: 8
            model: AppModel.activeSession.scrollback
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Follows the newest card while it streams.
            onCountChanged: positionViewAtEnd()

            delegate: Column {
                id: card
                required property string kind
                required property string body
                required property bool isStreaming
                width: ListView.view.width
                spacing: 2

                Label {
                    text: card.kind + (card.isStreaming ? " · streaming" : "")
                    font.weight: Font.DemiBold
                    opacity: 0.6
                }
                Label {
                    width: parent.width
                    text: card.body
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    maximumLineCount: 40
                    elide: Text.ElideRight
                }
            }
        }

        // Sends nowhere yet: the session screen takes its requests.
        Composer {
            id: shownComposer
            objectName: "shownComposer"
            visible: AppModel.activeSession.present
            attachments.session: AppModel.activeSession
            Layout.fillWidth: true
        }
    }

    FileDropOverlay {
        anchors.fill: parent
        visible: deskDrop.hovering
    }

    Label {
        anchors.centerIn: parent
        visible: !AppModel.activeSession.present
        text: "Select a session"
        opacity: 0.6
    }
}
