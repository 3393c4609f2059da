import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// The orange strip over the detail column while demo mode is on. It only draws and calls back:
// the window gives it its two actions.
Control {
    id: banner
    objectName: "demoModeBanner"

    property bool dark: Theme.dark
    readonly property real leadingOpacity: banner.dark ? 0.95 : 0.9
    readonly property real trailingOpacity: banner.dark ? 0.75 : 0.8

    signal exitRequested
    signal guideRequested

    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10

    Accessible.role: Accessible.Grouping
    Accessible.name: "Demo mode active. Scripted replies only."

    background: Rectangle {
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, banner.leadingOpacity) }
            GradientStop { position: 1; color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, banner.trailingOpacity) }
        }
    }

    contentItem: RowLayout {
        spacing: 10

        Image {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            sourceSize.width: 32
            sourceSize.height: 32
            source: Symbol.url("theatermasks.fill", "white")
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            Label {
                text: "DEMO MODE"
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Bold
                color: "white"
            }
            Label {
                objectName: "demoModeDetail"
                text: "Only demo sessions · real history hidden · scripted replies"
                font: Theme.caption2
                color: Qt.rgba(1, 1, 1, 0.9)
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
        }
        GlassTextButton {
            objectName: "demoGuideButton"
            text: "Guide"
            small: true
            tint: "white"
            titleFont: Theme.caption
            onClicked: banner.guideRequested()
        }
        GlassTextButton {
            objectName: "exitDemoButton"
            text: "Exit demo"
            small: true
            prominent: true
            tint: "white"
            prominentForeground: Theme.orange
            titleFont: Theme.caption
            onClicked: banner.exitRequested()
        }
    }
}
