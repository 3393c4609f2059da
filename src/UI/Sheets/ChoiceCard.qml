import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// One choice of the sign-in sheet as a wide glass button: an icon (a spinner while `busy`), a title
// over a subtitle, and an optional badge at the trailing edge. Focused (Tab), Space and Return
// choose it; the sheet behind never sees that Return.
Button {
    id: card

    property string symbol
    property color iconColour: Theme.primary
    property bool busy: false
    property string title
    property string subtitle
    property string badge
    property color badgeColour: Theme.orange
    // The badge sits on a capsule of its colour.
    property bool badgeFilled: false
    property bool prominent: false
    property color tint: Theme.accent
    property string help

    focusPolicy: Qt.StrongFocus
    Layout.fillWidth: true
    padding: 12
    topPadding: 10
    bottomPadding: 10
    Accessible.name: title
    Accessible.description: help

    function choose(event: KeyEvent) {
        event.accepted = true
        if (card.enabled && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier)
            card.clicked()
    }
    Keys.onReturnPressed: event => card.choose(event)
    Keys.onEnterPressed: event => card.choose(event)

    contentItem: RowLayout {
        spacing: 12
        opacity: card.enabled ? 1 : 0.55

        Item {
            implicitWidth: 28
            implicitHeight: 28
            Image {
                anchors.centerIn: parent
                visible: !card.busy
                width: 24
                height: 24
                sourceSize.width: 48
                sourceSize.height: 48
                source: Symbol.url(card.symbol, card.iconColour)
            }
            SteppedSpinner {
                anchors.centerIn: parent
                visible: card.busy
                running: card.busy
                width: 22
                height: 22
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: card.title
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                text: card.subtitle
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        Label {
            visible: card.badge !== ""
            text: card.badge
            font.family: Theme.caption2.family
            font.pixelSize: Theme.caption2.pixelSize
            font.weight: card.badgeFilled ? Font.Bold : Font.DemiBold
            color: card.badgeColour
            leftPadding: card.badgeFilled ? 8 : 0
            rightPadding: card.badgeFilled ? 8 : 0
            topPadding: card.badgeFilled ? 4 : 0
            bottomPadding: card.badgeFilled ? 4 : 0
            background: Rectangle {
                visible: card.badgeFilled
                radius: height / 2
                color: Qt.rgba(card.badgeColour.r, card.badgeColour.g, card.badgeColour.b, 0.16)
            }
        }
    }

    background: Rectangle {
        radius: 14
        readonly property real lift: card.down ? 0.08 : card.hovered ? 0.04 : 0
        readonly property color base: card.prominent ? card.tint : Theme.primary
        color: Qt.rgba(base.r, base.g, base.b, (card.prominent ? 0.16 : Theme.dark ? 0.08 : 0.04) + lift)
        border.width: card.visualFocus ? 2 : Theme.hairlineWidth
        border.color: card.visualFocus ? Theme.focusRing
                                       : card.prominent ? Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.45)
                                                        : Theme.hairline
    }

    HoverTip {
        text: card.help
    }
}
