pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Session

// The bottom band of the session screen: the slash palette while the draft is a command, the
// dictation's status, the field with its chips beside the round controls, and a one-line hint.
// Everything it does goes through the screen's composer model; the draft is the screen's.
ColumnLayout {
    id: bar

    // The shown session's screen; none while no session is selected.
    property SessionScreenModel screen
    readonly property ComposerBarModel model: bar.screen ? bar.screen.composer : null
    readonly property alias attachments: composer.attachments
    readonly property alias field: composer.field
    readonly property alias text: composer.text

    spacing: 8

    SlashPalette {
        objectName: "slashPalette"
        visible: bar.model !== null && bar.model.showsPalette
        model: bar.model ? bar.model.palette : emptyPalette
        onSelected: name => bar.model.selectSlashCommand(name)
        Layout.fillWidth: true
        Layout.maximumWidth: 520
    }

    // Above the field: the bar grows upward, so a line here leaves the controls where they were (a
    // second click on the microphone lands on it again).
    Text {
        objectName: "composerVoiceStatus"
        visible: text !== ""
        text: bar.model ? bar.model.voiceStatus : ""
        font: Theme.caption2
        color: bar.model && bar.model.voiceFailed ? Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.95)
                                                  : Theme.secondary
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        Layout.fillWidth: true
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        Item {
            implicitHeight: composer.implicitHeight + 2 * frame.verticalPadding
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom

            FieldBackground {
                id: frame
                anchors.fill: parent
                radius: 16
                focused: composer.field.activeFocus
            }

            Composer {
                id: composer
                x: frame.horizontalPadding
                y: frame.verticalPadding
                width: parent.width - 2 * frame.horizontalPadding
                focusToken: bar.screen ? bar.screen.composerFocusToken : 0
                // The session title's rename field keeps the keyboard while it is open, and so does
                // the sidebar's list while its keys step from session to session.
                focusHeld: (bar.screen ? bar.screen.isRenamingTitle : false)
                    || (bar.Window.activeFocusItem?.objectName ?? "") === "sessionList"
                attachments.session: AppModel.activeSession
                keyFilter: (key, modifiers) => bar.model !== null && bar.model.slashPaletteKey(key, modifiers)
                onSendRequested: {
                    if (bar.model)
                        bar.model.submit(Enums.Auto);
                }
                onTextChanged: {
                    if (bar.screen && bar.screen.draft !== composer.text)
                        bar.screen.draft = composer.text;
                }
            }
        }

        RowLayout {
            spacing: 6
            Layout.alignment: Qt.AlignBottom
            Layout.bottomMargin: 3

            ComposerRoundButton {
                id: microphone
                objectName: "composerMicrophone"
                readonly property bool active: bar.model ? bar.model.isVoiceActive : false
                // 0 at rest, 1 at the height of a pulse: the glyph goes from 0.95 to full opacity and
                // grows by 5% about its centre.
                property real pulse: 0
                systemName: active ? "waveform" : "mic.fill"
                tint: active ? Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.95) : "transparent"
                contentItem.opacity: 0.95 + 0.05 * pulse
                contentItem.scale: 1 + 0.05 * pulse
                tooltip: bar.model ? bar.model.micTooltip : ""
                accessibleName: bar.model ? bar.model.micAccessibleName : ""
                accessibleValue: active ? "Listening" : "Off"
                onClicked: bar.model.toggleVoice()

                // While listening the glyph swells and settles, 0.55 s each way, until listening ends.
                SequentialAnimation {
                    objectName: "composerMicrophonePulse"
                    running: microphone.active
                    loops: Animation.Infinite
                    onStopped: microphone.pulse = 0
                    NumberAnimation {
                        target: microphone
                        property: "pulse"
                        from: 0
                        to: 1
                        duration: 550
                        easing.type: Easing.Bezier
                        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                    }
                    NumberAnimation {
                        target: microphone
                        property: "pulse"
                        from: 1
                        to: 0
                        duration: 550
                        easing.type: Easing.Bezier
                        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                    }
                }
            }
            ComposerRoundButton {
                id: attachButton
                objectName: "composerAttach"
                systemName: "paperclip"
                tooltip: "Attach file or image"
                accessibleName: "Attach file or image"
                onClicked: bar.chooseFiles()
                onPressAndHold: attachMenu.open()
                // The menu key, or Shift+F10, opens the menu from the keyboard.
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Menu
                            || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
                        event.accepted = true
                        attachMenu.open()
                    }
                }

                // A right click opens the menu alone: a tap handler here would click the button too.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: attachMenu.open()
                }
                FittedMenu {
                    id: attachMenu
                    objectName: "composerAttachMenu"
                    // The button stands at the window's bottom edge: the menu opens above it, whole.
                    y: -attachMenu.height - 6
                    MenuItem {
                        text: "Attach Files…"
                        onTriggered: bar.chooseFiles()
                    }
                    MenuItem {
                        text: "Attach Folder…"
                        onTriggered: folderDialog.open()
                    }
                }
            }
            ComposerRoundButton {
                objectName: "composerPaste"
                systemName: "doc.on.clipboard"
                tooltip: "Paste from clipboard (Ctrl+V also works)"
                accessibleName: "Paste from clipboard"
                onClicked: bar.model.pasteFromClipboard()
            }
            ComposerRoundButton {
                objectName: "composerAgent"
                systemName: "person.crop.circle.badge.plus"
                isOn: bar.model !== null && bar.model.sendToBackgroundAgent
                tooltip: bar.model ? bar.model.agentTooltip : ""
                accessibleName: "Start in-session agent"
                accessibleValue: isOn ? "On" : "Off"
                onClicked: bar.model.toggleAgentMode()
            }
            ComposerRoundButton {
                objectName: "composerInterject"
                visible: bar.model !== null && bar.model.showsTurnControls
                systemName: "arrow.down.left.and.arrow.up.right"
                tooltip: "Interject mid-turn without cancelling the current run (Alt+Return)"
                accessibleName: "Interject mid-turn"
                onClicked: bar.model.submit(Enums.Interject)
            }
            ComposerRoundButton {
                objectName: "composerSendNow"
                visible: bar.model !== null && bar.model.showsTurnControls
                systemName: "bolt.fill"
                tooltip: "Send now — cancel the current turn and run this message (Ctrl+Return)"
                accessibleName: "Send now, cancel current turn"
                onClicked: bar.model.submit(Enums.SendNow)
            }
            ComposerRoundButton {
                objectName: "composerSend"
                readonly property int form: bar.model ? bar.model.mainForm : ComposerBarModel.Idle
                systemName: form === ComposerBarModel.SendQueuedNow ? "bolt.fill" : "arrow.up"
                prominent: form !== ComposerBarModel.Idle
                enabled: form !== ComposerBarModel.Idle
                tooltip: bar.model ? bar.model.mainTooltip : ""
                accessibleName: bar.model ? bar.model.mainAccessibleName : "Send message"
                onClicked: {
                    if (form === ComposerBarModel.SendQueuedNow)
                        bar.model.sendNextQueuedNow();
                    else
                        bar.model.submit(Enums.Auto);
                }
            }
        }
    }

    Text {
        objectName: "composerHint"
        text: bar.model ? bar.model.hint : ""
        font: Theme.caption2
        color: Theme.tertiary
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.fillWidth: true
    }

    SlashPaletteModel {
        id: emptyPalette
    }

    // The desktop's chooser where a portal offers one, else ours: Qt's own picks a single file.
    AttachFilesChooser {
        id: filesChooser
        onChosen: urls => bar.attachChosen(urls)
        onUnavailable: filesSheet.openAt(filesChooser.homeFolder)
    }
    AttachFilesSheet {
        id: filesSheet
        objectName: "attachFilesSheet"
        onChosen: urls => bar.attachChosen(urls)
    }
    function chooseFiles() {
        filesChooser.choose("Attach Files", bar.Window.window);
    }
    function attachChosen(urls) {
        composer.attachments.attachFiles(urls);
        if (bar.screen)
            bar.screen.composerFocused = true;
    }
    FolderDialog {
        id: folderDialog
        title: "Attach Folder"
        acceptLabel: "Attach"
        onAccepted: {
            composer.attachments.attachFiles([folderChoice.chosenFolder()]);
            bar.screen.composerFocused = true;
        }
    }
    FolderDialogChoice {
        id: folderChoice
        dialog: folderDialog
    }

    // The screen's draft is the field's text: a submission, a palette choice or a dictation changes it.
    Connections {
        target: bar.screen
        function onChanged() {
            if (composer.text !== bar.screen.draft)
                composer.text = bar.screen.draft;
        }
    }
    // The chips are the screen's as the draft is: they go with the screen that is gone, and with the
    // sessions demo mode swaps in or out, so none reaches a later prompt unseen.
    onScreenChanged: {
        composer.attachments.clear();
        if (bar.screen)
            composer.text = bar.screen.draft;
    }
    Connections {
        target: AppModel
        function onIsDemoModeChanged() {
            composer.attachments.clear();
        }
    }
    Binding {
        target: bar.model
        property: "attachments"
        value: composer.attachments
        when: bar.model !== null
    }

    // The bar's own keys; Ctrl+Shift+D and Ctrl+Return come through the main menu's routing.
    Shortcut {
        sequence: "Ctrl+Shift+V"
        enabled: bar.visible && bar.model !== null
        onActivated: bar.model.pasteFromClipboard()
    }
    Shortcut {
        sequence: "Ctrl+Shift+B"
        enabled: bar.visible && bar.model !== null
        onActivated: bar.model.toggleAgentMode()
    }
    // While the interject button shows; otherwise the field makes it a line break.
    Shortcut {
        sequence: "Alt+Return"
        enabled: bar.visible && bar.model !== null && bar.model.showsTurnControls
        onActivated: bar.model.interjectKey()
    }
}
