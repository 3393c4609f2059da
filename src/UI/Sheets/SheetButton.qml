import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// A sheet's text button in the glass styles: `prominent` (filled with `tint`) for the sheet's one
// primary action, plain glass for the others, tinted red when `destructive`; `large` for the agent's
// prompts, where the answers are the whole sheet. `help` is its hover text and its accessible
// description; `symbol` names a symbol shown before the text. A focused button (Tab) shows the focus
// ring; Space presses it.
Button {
    id: button

    property bool prominent: false
    property bool destructive: false
    property bool large: false
    property color tint: Theme.accent
    property string help
    property string symbol
    readonly property color foreground: button.prominent ? "white" : button.destructive ? Theme.red : Theme.primary

    focusPolicy: Qt.StrongFocus
    font: button.large ? (button.prominent ? Theme.headline : Theme.body) : Theme.callout
    implicitHeight: Math.max(button.large ? 34 : 28, contentItem.implicitHeight + topPadding + bottomPadding)
    topPadding: button.large ? 8 : 6
    bottomPadding: button.large ? 8 : 6
    leftPadding: button.large ? 18 : 14
    rightPadding: button.large ? 18 : 14
    opacity: enabled ? 1 : 0.45
    Accessible.name: text
    Accessible.description: button.help

    contentItem: RowLayout {
        spacing: 6

        Image {
            objectName: "buttonSymbol"
            visible: button.symbol !== ""
            source: button.symbol === "" ? "" : Symbol.url(button.symbol, button.foreground)
            sourceSize.width: 28
            sourceSize.height: 28
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.foreground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: button.large ? Text.Wrap : Text.NoWrap
            elide: button.large ? Text.ElideNone : Text.ElideRight
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    background: Rectangle {
        readonly property color base: button.prominent ? button.tint
            : button.destructive ? Theme.red : Theme.primary
        readonly property real press: button.down ? 0.10 : button.hovered ? 0.05 : 0

        radius: height / 2
        color: button.prominent ? Qt.rgba(base.r, base.g, base.b, 0.95 - press * 1.5)
                                : Qt.rgba(base.r, base.g, base.b, (Theme.dark ? 0.10 : 0.06) + press)
        border.width: button.visualFocus && !button.prominent ? 2 : Theme.hairlineWidth
        border.color: button.visualFocus && !button.prominent ? Theme.focusRing : Theme.hairline

        // A filled button's ring stands off its fill, where it reads against the sheet: drawn on the
        // fill, the ring's accent is lost in the button's own.
        Rectangle {
            objectName: "filledFocusRing"
            visible: button.visualFocus && button.prominent
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
        }
    }

    HoverTip {
        text: button.help
    }
}
