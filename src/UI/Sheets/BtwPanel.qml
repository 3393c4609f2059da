import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The side question's aside: the question, then its answer (selectable, read-only) or "Thinking…"
// while it is awaited with nothing yet, or the failure's text in the answer's place. It starts no
// work; the host passes the app model's three fields and clears them on `dismissed`.
Item {
    id: panel
    objectName: "btwPanelCard"

    property string question
    property string answer
    property bool isStreaming: false

    signal dismissed

    implicitHeight: column.implicitHeight + 28
    Accessible.role: Accessible.Grouping
    Accessible.name: "BTW aside"

    // The shadow: 4 down, stronger in the dark scheme.
    Rectangle {
        anchors.fill: card
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: 16
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.10)
        opacity: 0.6
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, Theme.dark ? 0.88 : 0.92)
        border.width: Theme.hairlineWidth
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.08)
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: panel.width - 28
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Image {
                Layout.preferredWidth: 15
                Layout.preferredHeight: 15
                sourceSize.width: 30
                sourceSize.height: 30
                source: Symbol.url("bubble.left.and.text.bubble.right", Theme.accent)
            }
            Text {
                text: "BTW"
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Bold
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            // A slot that stays in the row, so the indicator lands beside the button when it shows.
            Item {
                implicitWidth: panel.isStreaming ? 16 : 0
                implicitHeight: 16
                SheetSpinner {
                    objectName: "btwProgress"
                    anchors.fill: parent
                    visible: panel.isStreaming
                }
            }
            GlassButton {
                objectName: "btwDismiss"
                systemName: "xmark"
                implicitWidth: 24
                implicitHeight: 24
                padding: 5
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Dismiss BTW"
                onClicked: panel.dismissed()
                HoverTip {
                    text: "Dismiss BTW"
                }
            }
        }

        Text {
            objectName: "btwQuestion"
            Layout.fillWidth: true
            text: panel.question
            textFormat: Text.PlainText
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.DemiBold
            color: Theme.secondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        TextEdit {
            objectName: "btwAnswer"
            visible: panel.answer !== "" || !panel.isStreaming
            Layout.fillWidth: true
            text: panel.answer
            textFormat: TextEdit.PlainText
            font: Theme.callout
            color: Theme.primary
            selectionColor: Theme.accent
            selectedTextColor: "white"
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            activeFocusOnPress: true
        }

        Text {
            objectName: "btwThinking"
            visible: panel.answer === "" && panel.isStreaming
            text: "Thinking…"
            font: Theme.callout
            color: Theme.tertiary
        }
    }
}
