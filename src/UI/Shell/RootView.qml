import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App

// The main window's content: a start-up placeholder until the app model is ready, then the
// session sidebar (with the status line in its footer) beside the shown session.
Pane {
    id: root
    padding: 0

    BusyIndicator {
        id: startingIndicator
        visible: !AppModel.isReady
        running: visible
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -20
    }

    Label {
        visible: !AppModel.isReady
        text: "Starting Kestrune…"
        anchors.top: startingIndicator.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
    }

    ColumnLayout {
        visible: AppModel.isReady
        anchors.fill: parent
        spacing: 0

        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            DashboardSidebar {
                Layout.preferredWidth: 340
                Layout.fillHeight: true
            }

            ShownSessionView {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }

    Dialog {
        objectName: "bootstrapErrorDialog"
        visible: AppModel.bootstrapError !== ""
        anchors.centerIn: parent
        modal: true
        title: "Kestrune could not prepare its folders"
        standardButtons: Dialog.Ok
        onClosed: AppModel.bootstrapError = ""

        Label {
            text: AppModel.bootstrapError
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, 420)
        }
    }
}
