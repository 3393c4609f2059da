import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Shell
import Kestrune.Inspector

// The detail column while no session is selected: the product, the status line and the three ways
// to start working.
Item {
    id: welcome
    objectName: "welcomeDetail"

    required property RootViewModel model
    // Off where the host draws the same background behind more than this screen.
    property bool drawsBackground: true
    // The room inside the card, which keeps 40 around it and 40 inside it.
    readonly property real room: Math.max(0, welcome.width - 160)

    // Not built where the host draws the same background: hidden, it would still be made.
    Loader {
        anchors.fill: parent
        active: welcome.drawsBackground
        sourceComponent: AmbientBackground {}
    }

    // The toolbar's primary action sits at the top right.
    RowLayout {
        objectName: "welcomeToolbar"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        spacing: 8

        QuickAskButton {
            objectName: "welcomeQuickAsk"
        }
    }

    Rectangle {
        objectName: "welcomeCard"
        anchors.centerIn: parent
        width: Math.min(card.implicitWidth + 80, welcome.width - 80)
        height: card.implicitHeight + 80
        radius: 28
        color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, Theme.dark ? 0.55 : 0.62)
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline

        ColumnLayout {
            id: card
            objectName: "welcomeItems"
            anchors.centerIn: parent
            width: parent.width - 80
            spacing: 22

            AppIcon {
                side: 96
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 4
            }
            ColumnLayout {
                spacing: 8
                Layout.alignment: Qt.AlignHCenter

                Text {
                    text: "Kestrune"
                    font.family: Theme.largeTitle.family
                    font.pixelSize: Theme.largeTitle.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: "Agent Development Environment"
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.Medium
                    color: Theme.secondary
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            Text {
                objectName: "welcomeDescription"
                text: "Start and manage concurrent Zori sessions with tools, plan mode, MCP, and a native multi-agent dashboard."
                font: Theme.body
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: Theme.body.pixelSize * 1.2 + 3
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(440, welcome.room)
                Layout.preferredWidth: Math.min(440, welcome.room)
            }
            // The three actions in a row, or with "New Session" above the other two where a row
            // does not fit.
            GridLayout {
                id: actions

                readonly property bool oneRow: welcome.room
                                               >= newSession.implicitWidth + tryDemo.implicitWidth
                                                  + credentials.implicitWidth + 2 * actions.columnSpacing

                columns: actions.oneRow ? 3 : 2
                columnSpacing: 12
                rowSpacing: 12
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4

                GlassTextButton {
                    id: newSession
                    objectName: "newSessionButton"
                    Layout.columnSpan: actions.oneRow ? 1 : 2
                    Layout.alignment: Qt.AlignHCenter
                    text: "New Session"
                    systemName: "plus.circle.fill"
                    prominent: true
                    minimumLabelWidth: 140
                    titleFont.family: Theme.callout.family
                    titleFont.pixelSize: Theme.callout.pixelSize
                    titleFont.weight: Font.DemiBold
                    onClicked: welcome.model.newSession()
                }
                GlassTextButton {
                    id: tryDemo
                    objectName: "tryDemoButton"
                    text: "Try demo mode"
                    systemName: "theatermasks.fill"
                    titleFont.family: Theme.callout.family
                    titleFont.pixelSize: Theme.callout.pixelSize
                    titleFont.weight: Font.Medium
                    onClicked: welcome.model.enterDemoMode()

                    HoverTip {
                        text: "Guided tour with scripted replies — no login"
                    }
                }
                GlassTextButton {
                    id: credentials
                    objectName: "credentialsButton"
                    text: "Credentials"
                    systemName: "key.fill"
                    titleFont.family: Theme.callout.family
                    titleFont.pixelSize: Theme.callout.pixelSize
                    titleFont.weight: Font.Medium
                    onClicked: welcome.model.showCredentials()
                }
            }
            Text {
                objectName: "welcomeStatus"
                visible: welcome.model.statusMessage !== ""
                text: welcome.model.statusMessage
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.tertiary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(440, welcome.room)
            }
        }
    }
}
