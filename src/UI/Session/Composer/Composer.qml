pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Session

// The composer's input: the chips of what is attached, then the message field. Return asks the host
// to send (`sendRequested` with the draft and the chips' ids); the host clears `text` when it has
// taken them. Pasted or dropped pictures and files become chips; their text goes into the draft.
ColumnLayout {
    id: composer

    // The draft; the host may replace it (the caret then stays where it can).
    property alias text: field.text
    // Incremented by the host to take the keyboard focus for the field.
    property int focusToken: 0
    // True while another field owns the keyboard: no claim takes it from there.
    property bool focusHeld: false
    property AttachmentListModel attachments: AttachmentListModel {}
    readonly property alias field: field
    readonly property alias fieldFocus: focusClaims
    // The host's keys, asked first: a function (key, modifiers) answering whether it took the key
    // (the slash palette's Up, Down, Tab and Return).
    property var keyFilter: null

    // `attachmentIds`: the ids of the chips shown at the Return, in order; the chips stay in
    // `attachments` until the host takes them.
    signal sendRequested(string text, var attachmentIds)

    spacing: 6

    AttachmentChipRow {
        objectName: "kestrune.composer.chips"
        attachments: composer.attachments
        visible: composer.attachments.count > 0
        Layout.fillWidth: true
    }

    ScrollView {
        id: scroller
        objectName: "kestrune.composer.scroller"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(34, Math.min(160, field.implicitHeight))
        Layout.minimumHeight: 34
        Layout.maximumHeight: 160
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: field
            objectName: "kestrune.composer.message"
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: Theme.bodyFont(ChatText.size)
            color: Theme.primary
            selectionColor: Theme.accent
            leftPadding: 2
            rightPadding: 2
            topPadding: 6
            bottomPadding: 6
            background: null
            placeholderText: "Message Zori…  (mic · Ctrl+V)"
            placeholderTextColor: Theme.tertiary
            Accessible.role: Accessible.EditableText
            Accessible.name: "Message Zori"
            Accessible.description: "Type or dictate a message. Return to send. Shift+Return for a new line."

            // The host replaced the draft: the caret stays, or ends the shorter text.
            onTextChanged: if (cursorPosition > length) cursorPosition = length

            Keys.onPressed: event => {
                if (composer.keyFilter && !field.inputMethodComposing
                        && composer.keyFilter(event.key, event.modifiers)) {
                    event.accepted = true;
                    return;
                }
                const action = ComposerKeys.action(event.key, event.modifiers, field.inputMethodComposing);
                switch (action) {
                case ComposerKeys.Submit:
                    event.accepted = true;
                    composer.sendRequested(field.text, composer.attachments.ids());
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
                    // A window shortcut on the key has run already (shortcuts go first); the key
                    // itself neither edits nor moves the focus on.
                    event.accepted = true;
                    break;
                case ComposerKeys.FocusNext:
                case ComposerKeys.FocusPrevious:
                    event.accepted = true;
                    field.nextItemInFocusChain(action === ComposerKeys.FocusNext).forceActiveFocus(Qt.TabFocusReason);
                    break;
                default:
                    if (event.matches(StandardKey.Paste)) {
                        event.accepted = true;
                        composer.paste();
                    }
                }
            }
            Keys.onShortcutOverride: event => event.accepted = event.matches(StandardKey.Paste)

            MimeDropTarget {
                objectName: "kestrune.composer.dropTarget"
                anchors.fill: parent
                field: true
                attachments: composer.attachments
                onTextDropped: text => field.insert(field.cursorPosition, text)
            }
        }
    }

    ComposerFocus {
        id: focusClaims
        target: field
        focusToken: composer.focusToken
        held: composer.focusHeld
    }

    Connections {
        target: composer.attachments
        function onAttachmentsIngested() {
            focusClaims.claim(true);
        }
    }

    // The clipboard's pictures and files become chips; its text replaces the selection.
    function paste() {
        const text = composer.attachments.paste();
        if (text === undefined || text === null) {
            field.paste();
            return;
        }
        field.remove(field.selectionStart, field.selectionEnd);
        field.insert(field.cursorPosition, text);
    }
}
