pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Session
import Kestrune.Inspector

// The Quick Ask panel in its popup: a header with the model, the side conversation, and the question
// field with its send button. Closing keeps the conversation and the draft: they live in `session`.
Popup {
    id: overlay

    required property QuickAskSession session

    width: 360
    height: 400
    padding: 0
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onOpened: focusDelay.restart()
    onClosed: {
        focusDelay.stop();
        field.focus = false;
    }

    // The field takes the focus once the popup has settled.
    Timer {
        id: focusDelay
        interval: 80
        onTriggered: field.forceActiveFocus()
    }

    Shortcut {
        objectName: "quickAskCloseShortcut"
        sequences: ["Ctrl+Shift+K"]
        enabled: overlay.opened
        onActivated: overlay.close()
    }

    background: Rectangle {
        radius: 12
        color: Theme.window
        border.width: Theme.hairlineWidth
        border.color: Theme.hairline
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Grouping
        Accessible.name: "Quick ask"

        RowLayout {
            objectName: "quickAskHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8

            Image {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                sourceSize.width: 32
                sourceSize.height: 32
                source: Symbol.url("sparkles", Theme.accent)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1

                Label {
                    text: "Quick ask"
                    font.family: Theme.callout.family
                    font.pointSize: Theme.callout.pointSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Label {
                    objectName: "quickAskSubtitle"
                    Layout.fillWidth: true
                    text: overlay.session.subtitle
                    font: Theme.caption2
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            SteppedSpinner {
                objectName: "quickAskSpinner"
                visible: overlay.session.isStreaming
                running: visible
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                tint: Theme.secondary
            }

            GlassButton {
                objectName: "quickAskStop"
                visible: overlay.session.isStreaming
                systemName: "stop.fill"
                Accessible.name: "Stop"
                onClicked: overlay.session.stop()
                HoverTip { text: "Stop" }
            }

            GlassButton {
                objectName: "quickAskClear"
                visible: overlay.session.messages.count > 0
                systemName: "trash"
                Accessible.name: "Clear conversation"
                onClicked: overlay.session.clear()
                HoverTip { text: "Clear conversation" }
            }

            GlassButton {
                objectName: "quickAskClose"
                systemName: "xmark"
                Accessible.name: "Close"
                onClicked: overlay.close()
                HoverTip { text: "Close quick ask" }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.hairline
            opacity: 0.35
        }

        ListView {
            id: list
            objectName: "quickAskMessages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            topMargin: 14
            bottomMargin: 14
            model: overlay.session.messages
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            // Whenever the last message's text changes, its bottom comes into view once the row has
            // taken its new height.
            Connections {
                target: overlay.session.messages
                function onLastTextChanged() {
                    toEnd.restart();
                }
            }
            onVisibleChanged: if (list.visible) toEnd.restart()
            // A row can still grow after the tick that scrolled (a late wrap, the end of the stream):
            // the list keeps following its end until the user scrolls away from it.
            property bool following: true
            onMovementEnded: list.following = list.atYEnd
            onContentHeightChanged: if (list.following) toEnd.restart()

            Timer {
                id: toEnd
                interval: 0
                onTriggered: list.positionViewAtEnd()
            }

            delegate: QuickAskMessageRow {
                width: list.width - 28
                x: 14
            }

            // The empty chat's two lines, at the top of the list.
            Column {
                objectName: "quickAskEmpty"
                visible: list.count === 0
                width: list.width - 28
                x: 14
                topPadding: 8
                bottomPadding: 8
                spacing: 8

                Label {
                    width: parent.width
                    text: "Ask anything without interrupting the agent."
                    wrapMode: Text.Wrap
                    font: Theme.callout
                    color: Theme.secondary
                }
                Label {
                    width: parent.width
                    text: "No tools · not saved to the session · Ctrl+Shift+K"
                    wrapMode: Text.Wrap
                    font: Theme.caption2
                    color: Theme.tertiary
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.hairline
            opacity: 0.35
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8

            ScrollView {
                id: fieldScroller
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                // One to five lines; more scroll inside.
                readonly property real lineHeight: fieldMetrics.height
                Layout.preferredHeight: Math.min(field.implicitHeight,
                                                 5 * lineHeight + field.topPadding + field.bottomPadding)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field
                    objectName: "quickAskField"
                    text: overlay.session.draft
                    onTextChanged: if (text !== overlay.session.draft) overlay.session.draft = text
                    enabled: !overlay.session.isStreaming
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.callout
                    color: Theme.primary
                    selectionColor: Theme.accent
                    leftPadding: 2
                    rightPadding: 2
                    topPadding: 6
                    bottomPadding: 6
                    background: null
                    placeholderText: "Ask a quick question…"
                    placeholderTextColor: Theme.tertiary
                    Accessible.name: "Ask a quick question"

                    Keys.onPressed: event => {
                        switch (ComposerKeys.action(event.key, event.modifiers, field.inputMethodComposing)) {
                        case ComposerKeys.Submit:
                            event.accepted = true;
                            overlay.session.send();
                            break;
                        case ComposerKeys.NewLine:
                            event.accepted = true;
                            field.remove(field.selectionStart, field.selectionEnd);
                            field.insert(field.cursorPosition, "\n");
                            break;
                        case ComposerKeys.CommitComposition:
                            event.accepted = true;
                            Qt.inputMethod.commit();
                            break;
                        case ComposerKeys.Swallow:
                            event.accepted = true;
                            break;
                        }
                    }
                }

                FontMetrics {
                    id: fieldMetrics
                    font: Theme.callout
                }
            }

            GlassButton {
                objectName: "quickAskSend"
                Layout.alignment: Qt.AlignBottom
                prominent: true
                systemName: overlay.session.isStreaming ? "stop.fill" : "arrow.up"
                enabled: overlay.session.isStreaming || overlay.session.canSend
                Accessible.name: overlay.session.isStreaming ? "Stop" : "Send"
                onClicked: overlay.session.send()
                HoverTip { text: overlay.session.isStreaming ? "Stop" : "Send" }
            }
        }
    }
}
