pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Shell

// The account's credit usage: "Credits", a small bar and the percentage, in the bar's colour. A
// click asks for the usage details; its menu also opens the billing page.
AbstractButton {
    id: chip
    objectName: "creditChip"

    required property SidebarFooter footer
    signal openRequested()

    readonly property color barColour: chip.footer.creditColour === "red" ? Theme.red
        : chip.footer.creditColour === "orange" ? Theme.orange : Theme.secondary

    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    Accessible.name: chip.footer.creditAccessibleName
    Accessible.description: "Show usage and account details"
    onClicked: chip.openRequested()

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
        border.width: chip.visualFocus ? 2 : 0
        border.color: Theme.focusRing
    }

    contentItem: RowLayout {
        spacing: 6
        Label {
            text: "Credits"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        Item {
            implicitWidth: 28
            implicitHeight: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
            }
            Rectangle {
                objectName: "creditFill"
                width: chip.footer.creditBarWidth
                height: parent.height
                radius: 2
                color: Qt.rgba(chip.barColour.r, chip.barColour.g, chip.barColour.b, 0.95)
            }
        }
        Label {
            objectName: "creditPercent"
            text: chip.footer.creditPercent
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: chip.barColour
        }
    }

    HoverTip {
        text: chip.footer.creditTooltip
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: creditMenu.popup()
    }

    LazyMenu {
        id: creditMenu
        objectName: "creditMenu"
        entries: LazyMenuEntries {
            MenuItem {
                text: "Show usage…"
                onTriggered: chip.openRequested()
            }
            MenuItem {
                text: "Open billing…"
                onTriggered: chip.footer.openBilling()
            }
        }
    }
}
