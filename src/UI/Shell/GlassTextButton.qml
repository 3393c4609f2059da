import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared

// A capsule button with a symbol and a title in the glass look: a translucent fill with a hairline
// edge, the accent colour (or the tint) filling it when prominent. The template button with the
// style's sizes: it draws all of itself, and the build compiles it ahead of time.
T.Button {
    id: button

    property string systemName
    property bool prominent: false
    // Transparent: the accent colour for a prominent button, the primary text colour otherwise.
    property color tint: "transparent"
    property bool small: false
    property real minimumLabelWidth: 0
    property font titleFont: Theme.callout
    readonly property color base: button.tint.a > 0 ? button.tint : button.prominent ? Theme.accent : Theme.primary
    // The title's colour on a prominent button's fill.
    property color prominentForeground: "white"
    readonly property color foreground: button.prominent ? button.prominentForeground : button.base

    implicitWidth: Math.max(button.implicitBackgroundWidth + button.leftInset + button.rightInset,
        button.implicitContentWidth + button.leftPadding + button.rightPadding)
    implicitHeight: Math.max(button.implicitBackgroundHeight + button.topInset + button.bottomInset,
        button.implicitContentHeight + button.topPadding + button.bottomPadding)
    padding: button.small ? 6 : 10
    spacing: 6
    leftPadding: button.small ? 12 : 18
    rightPadding: button.small ? 12 : 18
    hoverEnabled: true

    contentItem: RowLayout {
        spacing: 6

        Image {
            visible: button.systemName !== ""
            Layout.preferredWidth: button.small ? 12 : 16
            Layout.preferredHeight: button.small ? 12 : 16
            sourceSize.width: 32
            sourceSize.height: 32
            source: button.systemName === "" ? "" : Symbol.url(button.systemName, button.foreground)
        }
        Text {
            text: button.text
            font: button.titleFont
            color: button.foreground
            horizontalAlignment: Text.AlignHCenter
            Layout.minimumWidth: button.minimumLabelWidth
            Layout.fillWidth: true
        }
    }

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(button.base.r, button.base.g, button.base.b,
                       (button.prominent ? 0.9 : button.tint.a > 0 ? 0.18 : 0.08)
                       + (button.down ? 0.08 : button.hovered ? 0.04 : 0))
        border.width: button.visualFocus ? 2 : Theme.hairlineWidth
        border.color: button.visualFocus ? Theme.focusRing
            : button.tint.a > 0 ? Qt.rgba(1, 1, 1, 0.45) : Theme.hairline
    }
}
