pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Plan

// The plan preview with the three decisions, in place of the scrollback while a plan waits. Its
// focus scope takes Ctrl+Return before any window shortcut sees it, registering nothing: Send
// feedback in the feedback field, Accept & implement anywhere else in the panel.
FocusScope {
    id: panel
    objectName: "planApprovalPanel"

    required property PlanApprovalModel model
    readonly property alias feedbackField: notes
    readonly property var previewDocument: panel.model.document

    // A new revision starts at its top, as a fresh preview would; the field takes the focus shortly
    // after the feedback area opens.
    readonly property string previewKey: panel.model.revisionKey
    onPreviewKeyChanged: preview.showStart()
    readonly property int notesFocusToken: panel.model.notesFocusToken
    onNotesFocusTokenChanged: focusSoon.restart()

    Accessible.role: Accessible.Pane
    Accessible.name: panel.model.accessibleName

    function isCommandReturn(event: KeyEvent): bool {
        return (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            && (event.modifiers & Qt.ControlModifier)
    }
    Keys.onShortcutOverride: event => event.accepted = panel.isCommandReturn(event)
    Keys.onPressed: event => {
        if (!panel.isCommandReturn(event))
            return
        event.accepted = true
        panel.model.commandReturn(notes.activeFocus)
    }

    // A click anywhere in the panel puts the focus in it, so its keys apply.
    TapHandler {
        onTapped: if (!panel.activeFocus) panel.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, Theme.dark ? 0.72 : 0.8)
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.hairline
        opacity: 0.35
    }

    // A capsule text button; `prominent` is the orange recommended action.
    component CapsuleButton: Button {
        id: capsule
        property bool prominent: false
        property string systemName
        property string tip
        readonly property color foreground: capsule.prominent ? "white" : Theme.primary
        font: capsule.prominent ? Theme.headline : Theme.callout
        leftPadding: 14
        rightPadding: 14
        topPadding: capsule.prominent ? 9 : 6
        bottomPadding: capsule.prominent ? 9 : 6
        contentItem: Row {
            spacing: 6
            Image {
                visible: capsule.systemName !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                sourceSize.width: 28
                sourceSize.height: 28
                source: capsule.systemName === "" ? "" : Symbol.url(capsule.systemName, capsule.foreground)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: capsule.text
                font: capsule.font
                color: capsule.foreground
                opacity: capsule.enabled ? 1 : 0.4
            }
        }
        background: Rectangle {
            radius: height / 2
            readonly property color base: capsule.prominent ? Theme.orange : Theme.primary
            color: Qt.rgba(base.r, base.g, base.b, capsule.prominent
                           ? (capsule.down ? 0.75 : capsule.hovered ? 0.9 : 0.85)
                           : (capsule.enabled ? 0.06 : 0.03) + (capsule.down ? 0.10 : capsule.hovered ? 0.05 : 0))
            border.width: capsule.visualFocus ? 1.5 : Theme.hairlineWidth
            border.color: capsule.visualFocus ? Theme.focusRing : Theme.hairline
        }
        Accessible.name: capsule.text
        Accessible.description: capsule.tip
        HoverTip { text: capsule.tip }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "planHeader"
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 14

            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.22)
                Image {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    sourceSize.width: 36
                    sourceSize.height: 36
                    source: Symbol.url(panel.model.symbol, Theme.orange)
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "planTitle"
                    text: panel.model.title
                    font: Theme.headline
                    color: Theme.primary
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "planSubtitle"
                    text: panel.model.notice !== "" ? panel.model.notice : panel.model.subtitle
                    font: Theme.caption
                    color: panel.model.notice !== "" ? Theme.orange : Theme.secondary
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            GlassButton {
                objectName: "planCollapse"
                systemName: "chevron.down"
                Accessible.name: "Collapse plan preview"
                onClicked: panel.model.collapse()
                HoverTip { text: "Collapse plan preview — reopen from the Plan chip" }
            }
        }

        Divider {}

        PlanPreview {
            id: preview
            objectName: "planPreview"
            document: panel.previewDocument
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        ColumnLayout {
            objectName: "planFeedbackArea"
            visible: panel.model.showChangeField
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 12
            Layout.bottomMargin: 12

            Text {
                text: "What should change?"
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: notes.implicitHeight
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06)
                    border.width: notes.activeFocus ? 1.25 : 0
                    border.color: Theme.focusRing
                }
                TextArea {
                    id: notes
                    objectName: "planFeedbackField"
                    width: parent.width
                    // Grows from two lines to five, then scrolls inside.
                    readonly property real lineHeight: fontMetrics.lineSpacing
                    implicitHeight: Math.min(Math.max(contentHeight, 2 * lineHeight), 5 * lineHeight) + 24
                    padding: 12
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.body
                    color: Theme.primary
                    selectionColor: Theme.accent
                    placeholderText: "Describe revisions for the agent…"
                    placeholderTextColor: Theme.tertiary
                    background: null
                    text: panel.model.changeNotes
                    onTextChanged: if (text !== panel.model.changeNotes) panel.model.changeNotes = text
                    Accessible.name: "What should change?"
                    // Return sends, Ctrl+Return too (the panel's key), any other modifier breaks the line.
                    function returnPressed(event: KeyEvent) {
                        event.accepted = true
                        if (event.modifiers & Qt.ControlModifier) {
                            panel.model.commandReturn(true)
                        } else if (event.modifiers & (Qt.ShiftModifier | Qt.AltModifier)) {
                            notes.remove(notes.selectionStart, notes.selectionEnd)
                            notes.insert(notes.cursorPosition, "\n")
                        } else {
                            panel.model.sendFeedback()
                        }
                    }
                    Keys.onReturnPressed: event => notes.returnPressed(event)
                    Keys.onEnterPressed: event => notes.returnPressed(event)
                    FontMetrics {
                        id: fontMetrics
                        font: Theme.body
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                CapsuleButton {
                    objectName: "planFeedbackCancel"
                    text: "Cancel"
                    onClicked: panel.model.cancelFeedback()
                }
                Item { Layout.fillWidth: true }
                CapsuleButton {
                    objectName: "planSendFeedback"
                    text: "Send feedback"
                    prominent: true
                    enabled: panel.model.canSendFeedback
                    onClicked: panel.model.sendFeedback()
                }
            }
            Timer {
                id: focusSoon
                interval: 80
                onTriggered: notes.forceActiveFocus()
            }
        }

        Divider {}

        RowLayout {
            objectName: "planDecisionBar"
            spacing: 10
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 14

            CapsuleButton {
                objectName: "planQuit"
                text: "Quit plan"
                tip: "Abandon the plan and leave plan mode"
                onClicked: panel.model.quitPlan()
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            CapsuleButton {
                objectName: "planRequestChanges"
                text: "Request changes"
                systemName: "pencil.and.list.clipboard"
                tip: "Send the agent back to planning with feedback"
                onClicked: panel.model.requestChanges()
            }
            CapsuleButton {
                objectName: "planAccept"
                text: "Accept & implement"
                systemName: "checkmark.seal.fill"
                prominent: true
                tip: "Leave plan mode and start building"
                onClicked: panel.model.accept()
            }
        }
    }
}
