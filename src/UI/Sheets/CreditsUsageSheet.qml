pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Sheets

// The credits and usage sheet: how much of the allowance is used, the details, a low-credit warning
// and the account, as `CreditsUsageModel` reads them. It reloads once as it appears and on its
// refresh button. Return and Escape are "Done".
SheetFrame {
    id: sheet
    objectName: "creditsUsageSheet"

    property QtObject app: AppModel
    readonly property CreditsUsageModel model: CreditsUsageModel {
        app: sheet.app
    }

    component Caption: Text {
        font: Theme.callout
        color: Theme.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    acceptable: true
    cancellable: true
    minimumWidth: 440
    minimumHeight: 420
    implicitWidth: 520
    onAccepted: sheet.finished()
    onCancelled: sheet.finished()
    Component.onCompleted: sheet.model.reload()

    // Header.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        GlassGlyph {
            systemName: "chart.bar.doc.horizontal"
            tint: Theme.accent
            scale: 1.4
        }
        ColumnLayout {
            spacing: 2
            Text {
                text: "Usage & credits"
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                text: "Zori coding allowance"
                font: Theme.caption
                color: Theme.secondary
            }
        }
        Item {
            Layout.fillWidth: true
        }
        GlassButton {
            objectName: "refreshButton"
            systemName: "arrow.clockwise"
            enabled: !sheet.model.isRefreshing
            focusPolicy: Qt.StrongFocus
            Accessible.name: "Refresh usage"
            onClicked: sheet.model.reload()
            HoverTip {
                text: "Refresh usage"
            }
            SteppedSpinner {
                anchors.centerIn: parent
                visible: sheet.model.isRefreshing
                running: visible
                implicitWidth: 22
                implicitHeight: 22
            }
        }
    }

    // The usage card.
    CreditsCard {
        objectName: "usageCard"
        visible: sheet.model.block === "usage"

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: sheet.model.limitLabel
                font: Theme.headline
                color: Theme.primary
                Layout.alignment: Qt.AlignBaseline
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Text {
                objectName: "percentText"
                text: sheet.model.percentText
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: sheet.model.usageTone === "red" ? Theme.red
                    : sheet.model.usageTone === "orange" ? Theme.orange : Theme.secondary
                Layout.alignment: Qt.AlignBaseline
            }
        }
        Item {
            id: bar
            Layout.fillWidth: true
            implicitHeight: 10
            Rectangle {
                anchors.fill: parent
                radius: 5
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
            }
            Rectangle {
                objectName: "usageBar"
                readonly property color tone: sheet.model.usageTone === "red" ? Theme.red
                    : sheet.model.usageTone === "orange" ? Theme.orange : Theme.secondary
                visible: sheet.model.showBar
                height: parent.height
                width: Math.max(6, bar.width * sheet.model.barFraction)
                radius: 5
                color: Qt.rgba(tone.r, tone.g, tone.b, 0.9)
            }
        }
        RowLayout {
            visible: sheet.model.periodEnd !== ""
            spacing: 6
            GlassGlyph {
                systemName: "calendar"
                tint: Theme.secondary
            }
            Text {
                text: "Next reset " + sheet.model.periodEnd
                font: Theme.callout
                color: Theme.secondary
            }
        }
    }

    // The details card.
    CreditsCard {
        objectName: "detailsCard"
        visible: sheet.model.block === "usage"
        spacing: 0

        Repeater {
            model: sheet.model.detailRows
            delegate: Item {
                id: detail
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: detail.modelData.kind === "separator" ? 17
                    : detail.modelData.kind === "heading" ? heading.implicitHeight + 8
                    : Math.max(rowLabel.implicitHeight, rowValue.implicitHeight) + 8

                Rectangle {
                    visible: detail.modelData.kind === "separator"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                }
                Text {
                    id: heading
                    visible: detail.modelData.kind === "heading"
                    text: String(detail.modelData.label).toUpperCase()
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                Text {
                    id: rowLabel
                    visible: detail.modelData.kind === "row"
                    y: 4
                    text: detail.modelData.label
                    font: Theme.callout
                    color: Theme.secondary
                }
                TextEdit {
                    id: rowValue
                    objectName: "detail:" + detail.modelData.label
                    visible: detail.modelData.kind === "row"
                    y: 4
                    anchors.right: parent.right
                    width: Math.min(implicitWidth, parent.width - rowLabel.implicitWidth - 20)
                    text: detail.modelData.value
                    readOnly: true
                    selectByMouse: true
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.Medium
                    color: Theme.primary
                    selectionColor: Theme.accent
                    horizontalAlignment: TextEdit.AlignRight
                    wrapMode: TextEdit.Wrap
                }
            }
        }
    }

    // The warning banner.
    Rectangle {
        objectName: "warningBanner"
        visible: sheet.model.block === "usage" && sheet.model.hasWarning
        Layout.fillWidth: true
        implicitHeight: warningRow.implicitHeight + 28
        radius: 14
        color: sheet.model.warningCritical ? Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.10)
            : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
        RowLayout {
            id: warningRow
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            GlassGlyph {
                systemName: sheet.model.warningCritical ? "exclamationmark.triangle.fill" : "info.circle.fill"
                tint: sheet.model.warningCritical ? Theme.orange : Theme.secondary
                Layout.alignment: Qt.AlignTop
            }
            Text {
                text: sheet.model.warningText
                font: Theme.callout
                color: Theme.primary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    // The loading card.
    CreditsCard {
        objectName: "loadingCard"
        visible: sheet.model.block === "loading"
        RowLayout {
            spacing: 12
            SteppedSpinner {
                running: parent.visible
                implicitWidth: 18
                implicitHeight: 18
            }
            Text {
                text: "Loading usage…"
                font: Theme.callout
                color: Theme.secondary
            }
        }
    }

    // The empty card.
    CreditsCard {
        objectName: "emptyCard"
        visible: sheet.model.block === "empty"
        spacing: 8
        Text {
            text: "No usage data"
            font: Theme.headline
            color: Theme.primary
        }
        Caption {
            objectName: "emptyText"
            text: sheet.model.emptyText
        }
    }

    // The account card.
    CreditsCard {
        objectName: "accountCard"
        spacing: 0
        Text {
            text: "ACCOUNT"
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
            Layout.bottomMargin: 8
        }
        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Text {
                text: "Signed in as"
                font: Theme.callout
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            TextEdit {
                objectName: "signedInAs"
                text: sheet.model.signedInAs
                readOnly: true
                selectByMouse: true
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
                selectionColor: Theme.accent
            }
        }
        RowLayout {
            visible: sheet.model.authText !== ""
            spacing: 12
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Text {
                text: "Auth"
                font: Theme.callout
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            TextEdit {
                text: sheet.model.authText
                readOnly: true
                selectByMouse: true
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
                selectionColor: Theme.accent
            }
        }
        Text {
            objectName: "usageNote"
            visible: sheet.model.showNote
            text: "Coding credits require a Zori account signed in with the browser. API keys hide personal usage."
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 8
        }
        Text {
            objectName: "accountError"
            visible: text !== ""
            text: sheet.model.accountError
            font: Theme.caption
            color: Theme.red
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
    }

    // The cards stay at the top of a taller card.
    Item {
        Layout.fillHeight: true
    }

    footer: RowLayout {
        spacing: 10
        Layout.fillWidth: true

        SheetButton {
            objectName: "manageBillingButton"
            text: "Manage billing…"
            onClicked: sheet.model.openBillingPage()
        }
        Item {
            Layout.fillWidth: true
        }
        SheetButton {
            objectName: "doneButton"
            text: "Done"
            prominent: true
            onClicked: sheet.finished()
        }
    }
}
