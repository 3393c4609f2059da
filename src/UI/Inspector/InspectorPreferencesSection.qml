pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Inspector

// The Preferences section: two toggles, the notes for the agent with the field that adds one, and
// "Active in context", every line the agent is told with a button to remove each removable one.
InspectorSection {
    id: section
    objectName: "inspectorPreferences"

    required property InspectorPreferences preferences

    header: "Preferences"
    footer: "Injected into every session’s system prompt and saved with your app preferences. Freeform notes start empty on a fresh install; the first two toggles default on. Polished UI is always on (product standard)."

    component Toggle: RowLayout {
        id: toggle

        property string title
        property string subtitle
        property bool checked
        signal toggled(bool checked)

        Layout.fillWidth: true
        spacing: 8

        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                text: toggle.title
                font: Theme.callout
                color: Theme.primary
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            Label {
                text: toggle.subtitle
                font: Theme.caption
                color: Theme.secondary
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: control
            objectName: toggle.objectName + "Switch"
            checked: toggle.checked
            padding: 0
            implicitWidth: 34
            implicitHeight: 20
            Accessible.name: toggle.title
            onToggled: toggle.toggled(control.checked)

            // A capsule with a round knob, filled with the accent colour while on.
            indicator: Rectangle {
                x: 0
                y: (control.height - height) / 2
                width: 34
                height: 20
                radius: height / 2
                color: control.checked ? Theme.accent
                    : Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)
                Behavior on color {
                    ColorAnimation { duration: 120 }
                }

                Rectangle {
                    width: 16
                    height: 16
                    radius: 8
                    y: 2
                    x: control.checked ? parent.width - width - 2 : 2
                    color: "white"
                    border.width: Theme.hairlineWidth
                    border.color: Qt.rgba(0, 0, 0, 0.12)
                    Behavior on x {
                        NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
                    }
                }
            }
            contentItem: Item {}
        }
    }

    Toggle {
        objectName: "noWarningsToggle"
        title: "No warnings"
        subtitle: "Fix compiler/linter issues you introduce"
        checked: section.preferences.noWarnings
        onToggled: checked => section.preferences.noWarnings = checked
    }
    Toggle {
        objectName: "planApprovalToggle"
        title: "In-session plan approval"
        subtitle: "Park & reopen plans in the session, not a one-shot modal"
        checked: section.preferences.planApprovalInSession
        onToggled: checked => section.preferences.planApprovalInSession = checked
    }

    // However many notes pile up, only the rows in view are made.
    RowsInView {
        id: noteRows
        objectName: "noteRows"
        Layout.fillWidth: true
        Layout.preferredHeight: noteRows.implicitHeight
        Layout.topMargin: noteRows.count > 0 ? 4 : 0
        visible: noteRows.count > 0
        spacing: 8
        model: section.preferences.notes

        delegate: RowLayout {
            id: noteRow
            required property string modelData
            width: noteRows.rowWidth
            spacing: 6

            TextEdit {
                text: noteRow.modelData
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.callout
                color: Theme.primary
                selectionColor: Theme.focusRing
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
            InspectorIconButton {
                tip: "Remove note"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                onClicked: section.preferences.removeAgentNote(noteRow.modelData)
            }
        }
    }

    RowLayout {
        visible: section.preferences.offersDeleteAll
        Layout.fillWidth: true
        Item {
            Layout.fillWidth: true
        }
        InspectorTextButton {
            objectName: "deleteAllNotes"
            text: "Delete all notes"
            muted: true
            tip: "Remove every freeform note"
            Accessible.name: "Delete all notes"
            onClicked: section.preferences.deleteAllNotes()
        }
    }

    TextField {
        id: noteField
        objectName: "agentNoteField"
        Layout.fillWidth: true
        placeholderText: "Add a note… (Return to save)"
        Accessible.name: "Notes for the agent"
        font: Theme.callout
        text: section.preferences.draft
        onTextEdited: section.preferences.draft = noteField.text
        onAccepted: section.preferences.submitAgentNote()
        onActiveFocusChanged: section.preferences.noteFieldFocused = noteField.activeFocus

        Connections {
            target: section.preferences
            function onNoteFieldFocusedChanged() {
                if (section.preferences.noteFieldFocused && !noteField.activeFocus)
                    noteField.forceActiveFocus();
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: 0.5
        color: Theme.hairline
    }

    ColumnLayout {
        objectName: "activeInContext"
        Layout.fillWidth: true
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Active in context"
                font: Theme.caption
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            InspectorTextButton {
                objectName: "clearAllPreferences"
                visible: section.preferences.hasRemovableBullets
                text: "Clear all"
                muted: true
                tip: "Remove notes and turn off optional preference bullets"
                Accessible.name: "Clear all removable preferences from context"
                onClicked: section.preferences.clearRemovablePreferences()
            }
        }

        // Every note is a line here too: only the lines in view are made.
        RowsInView {
            id: bulletRows
            objectName: "contextBullets"
            Layout.fillWidth: true
            Layout.preferredHeight: bulletRows.implicitHeight
            spacing: 6
            model: section.preferences.bullets

            delegate: RowLayout {
                id: bulletRow
                required property var modelData
                width: bulletRows.rowWidth
                spacing: 6

                Label {
                    text: "\u2022"
                    font: Theme.caption
                    color: Theme.tertiary
                    Layout.alignment: Qt.AlignTop
                }
                TextEdit {
                    text: bulletRow.modelData.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.caption
                    color: Theme.secondary
                    selectionColor: Theme.focusRing
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                }
                InspectorIconButton {
                    visible: bulletRow.modelData.removable
                    tip: bulletRow.modelData.removeTip
                    Layout.alignment: Qt.AlignTop
                    onClicked: section.preferences.removeContextBullet(bulletRow.modelData.kind,
                        bulletRow.modelData.text, bulletRow.modelData.toggleKey)
                }
            }
        }
    }
}
