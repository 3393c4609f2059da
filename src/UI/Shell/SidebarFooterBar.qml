import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Shell

// The sidebar's last line: the one chip or text its footer model chooses, then what the sidebar puts
// at its end.
Item {
    id: bar
    objectName: "sidebarFooter"

    required property SidebarFooter footer
    default property alias trailing: row.data

    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8

        // The refreshing chip, its busy indicator too, is made when a refresh first shows, not with
        // the sidebar, whose first frame seldom shows it; kept after.
        Loader {
            id: refreshChip
            objectName: "tokenRefreshLoader"
            visible: bar.footer.item === "tokenRefresh"
            active: false
            sourceComponent: Rectangle {
                objectName: "tokenRefreshChip"
                implicitWidth: refreshRow.implicitWidth + 16
                implicitHeight: refreshRow.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                Accessible.role: Accessible.StaticText
                Accessible.name: "Refreshing session"
                RowLayout {
                    id: refreshRow
                    anchors.centerIn: parent
                    spacing: 5
                    SteppedSpinner {
                        running: parent.visible
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                    }
                    Label {
                        text: "Refreshing session"
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                    }
                }
                HoverTip {
                    text: "Refreshing your vEZ access token…"
                }
            }
        }
        Binding {
            target: refreshChip
            property: "active"
            value: true
            when: bar.footer.item === "tokenRefresh"
            restoreMode: Binding.RestoreNone
        }

        Text {
            objectName: "selectionCountText"
            visible: bar.footer.item === "selectionCount"
            text: bar.footer.selectionCount + " selected"
            font: Theme.caption2
            color: Theme.secondary
        }

        CreditUsageChip {
            visible: bar.footer.item === "creditUsage"
            footer: bar.footer
            onOpenRequested: AppModel.showCreditsSheet = true
        }

        Text {
            objectName: "statusLine"
            visible: bar.footer.item === "status" || bar.footer.item === "deleteUndo"
            text: bar.footer.statusMessage
            font: Theme.caption2
            color: Theme.tertiary
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }

        // The delete just made can be taken back from here as well as with Ctrl+Z.
        Button {
            objectName: "undoDeleteButton"
            visible: bar.footer.item === "deleteUndo"
            flat: true
            padding: 2
            leftPadding: 8
            rightPadding: 8
            text: "Undo"
            font: Theme.caption
            palette.buttonText: Theme.accent
            Accessible.name: "Undo delete"
            onClicked: AppModel.undoDeleteSessions()
            HoverTip {
                text: "Undo Delete Session (Ctrl+Z)"
            }
        }

        Item {
            visible: bar.footer.item !== "status" && bar.footer.item !== "deleteUndo"
            Layout.fillWidth: true
        }
    }
}
