pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// The model's reasoning for one reply: a purple capsule, "Thinking…" with a spinner and a blinking
// dot while it streams, "Thought for …" after; a click shows or hides the reasoning.
Column {
    id: thinking

    required property CardEntry entry
    required property string owner
    required property bool expanded
    readonly property bool streaming: thinking.entry.isStreaming
    readonly property bool hasBody: thinking.entry.body !== ""

    signal toggled()

    function flip() {
        if (thinking.hasBody) {
            thinking.toggled();
        }
    }

    spacing: 6
    bottomPadding: reasoning.count > 0 ? 4 : 0
    Accessible.name: thinking.entry.thinkingTitle

    Item {
        id: capsule
        objectName: "capsule"

        readonly property real fillOpacity: thinking.streaming ? (Theme.dark ? 0.28 : 0.16) : (Theme.dark ? 0.14 : 0.10)
        readonly property real borderOpacity: thinking.streaming ? (Theme.dark ? 0.45 : 0.32) : (Theme.dark ? 0.22 : 0.16)
        readonly property real shadowOpacity: thinking.streaming ? (Theme.dark ? 0.28 : 0.12) : 0
        readonly property real shadowRadius: thinking.streaming ? 10 : 0

        width: row.width + 24
        height: row.height + 14

        // A soft purple glow 2 points down, standing in for a blurred shadow of `shadowRadius`.
        Repeater {
            model: capsule.shadowRadius > 0 ? 5 : 0
            delegate: Rectangle {
                required property int index
                readonly property real spread: (index + 1) * capsule.shadowRadius / 5
                x: -spread
                y: 2 - spread
                width: capsule.width + 2 * spread
                height: capsule.height + 2 * spread
                radius: height / 2
                color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, capsule.shadowOpacity / 5)
            }
        }

        Rectangle {
            objectName: "capsuleFill"
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, capsule.fillOpacity)
            border.width: Theme.hairlineWidth
            border.color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, capsule.borderOpacity)
        }

        Row {
            id: row
            x: 12
            y: 7
            spacing: 8

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12

                // Made only while the reasoning streams.
                Repeater {
                    model: thinking.streaming ? 1 : 0
                    delegate: SteppedSpinner {
                        width: 12
                        height: 12
                        running: true
                        tint: Theme.purple
                    }
                }

                Rectangle {
                    anchors.centerIn: parent
                    width: 6
                    height: 6
                    rotation: 45
                    antialiasing: true
                    visible: !thinking.streaming
                    color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.85)
                }
            }

            Text {
                id: title
                objectName: "thinkingTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: thinking.entry.thinkingTitle
                font: CardActions.weighted(Theme.secondaryFont(ChatText.size), Font.DemiBold)
                color: thinking.streaming ? Theme.primary : Theme.secondary
            }

            Rectangle {
                id: dot
                objectName: "thinkingDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                visible: thinking.streaming
                color: Theme.purple
                opacity: pulse.opacity

                MarkPulse {
                    id: pulse
                    pace: MarkPulse.Thinking
                    active: dot.visible
                }
            }

            Image {
                objectName: "thinkingChevron"
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                sourceSize.width: 18
                sourceSize.height: 18
                visible: !thinking.streaming && thinking.hasBody
                source: Symbol.url(thinking.expanded ? "chevron.up" : "chevron.down", Theme.tertiary)
            }
        }

        MouseArea {
            objectName: "capsuleButton"
            anchors.fill: parent
            enabled: thinking.hasBody || thinking.streaming
            onClicked: thinking.flip()
            // A quick second click is a click too, not a double click the line ignores.
            onDoubleClicked: thinking.flip()
        }
    }

    Repeater {
        id: reasoning
        model: thinking.hasBody && thinking.expanded ? 1 : 0
        delegate: ReasoningText {
            objectName: "reasoning"
            x: 4
            width: thinking.width - 4
            owner: thinking.owner
            // The card's entry goes before this delegate when the list takes the card down.
            text: thinking.entry?.body ?? ""
            isStreaming: thinking.streaming

            // Unfolding eases in over 0.15 s.
            NumberAnimation on opacity {
                from: 0
                to: 1
                duration: 150
                easing.type: Easing.OutCubic
            }
        }
    }
}
