pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Session

// The user's prompt: a bubble at the trailing side, at least 48 points from the leading edge, with its
// time under it and, when the prompt can be rewound to, a rewind button. A right click offers "Copy"
// and "Rewind to here…"; rewinding asks first.
Item {
    id: bubble

    required property CardEntry entry
    required property string owner
    required property date createdAt
    // Whether this card may offer the rewind: a prompt of the list, never a member of a group.
    property bool canRewind: false
    readonly property bool hovered: hover.hovered
    // The confirmation while it is shown.
    property Dialog confirmation: null

    // "Continue…" in the confirmation.
    signal rewindConfirmed()

    implicitHeight: column.implicitHeight
    Accessible.name: "You"
    Accessible.description: bubble.entry?.body ?? ""

    function copy() {
        CardActions.copyText(bubble.entry?.body ?? "");
    }

    // The confirmation is made by its file when asked for, so the sheets' types do not load with the
    // scrollback. "Continue…" is its default: Return continues; Escape and "Cancel" leave the prompt
    // as it is.
    function confirmRewind() {
        if (bubble.confirmation)
            return;
        const dialog = Qt.createComponent("../../Sheets/ConfirmationDialog.qml").createObject(bubble, {
            objectName: "rewindConfirmation",
            question: "Rewind to this prompt?",
            message: "Opens the rewind sheet so you can restore chat only or chat + files. Everything after this prompt will be removed.",
            confirmLabel: "Continue…"
        }) as Dialog;
        dialog.accepted.connect(() => {
            if (bubble.canRewind)
                bubble.rewindConfirmed();
        });
        dialog.closed.connect(() => {
            bubble.confirmation = null;
            dialog.destroy();
        });
        bubble.confirmation = dialog;
        dialog.open();
    }

    function openMenu() {
        const menu = menuComponent.createObject(bubble) as Menu;
        menu.popup();
    }

    HoverHandler {
        id: hover
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: bubble.openMenu()
    }

    Column {
        id: column
        x: 48
        width: bubble.width - 48
        spacing: 4

        Rectangle {
            id: background
            objectName: "bubble"
            width: column.width
            height: Math.max(plain.count > 0 ? plain.itemAt(0).implicitHeight : 0,
                             rich.count > 0 ? rich.itemAt(0).implicitHeight : 0) + 20
            radius: 22
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.14 : 0.07)

            Repeater {
                id: plain
                model: (bubble.entry?.bodyLooksLikeMarkdown ?? false) ? 0 : 1
                delegate: TextEdit {
                    objectName: "userText"
                    x: 14
                    y: 10
                    width: background.width - 28
                    // An empty prompt keeps the bubble one line high.
                    text: !bubble.entry || bubble.entry.body === "" ? " " : bubble.entry.body
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.bodyFont(ChatText.size)
                    color: Theme.primary
                    selectionColor: Theme.accent
                }
            }

            Repeater {
                id: rich
                model: (bubble.entry?.bodyLooksLikeMarkdown ?? false) ? 1 : 0
                delegate: CardMarkdownView {
                    x: 14
                    y: 10
                    width: background.width - 28
                    owner: bubble.owner
                    source: bubble.entry?.body ?? ""
                }
            }
        }

        Row {
            anchors.right: column.right
            rightPadding: 4
            spacing: 6

            Item {
                objectName: "rewindButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                visible: bubble.canRewind
                opacity: bubble.hovered ? 1 : 0.5

                Image {
                    objectName: "rewindSymbol"
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    sourceSize.width: 24
                    sourceSize.height: 24
                    source: Symbol.url("arrow.uturn.backward", bubble.hovered ? Theme.accent : Theme.secondary)
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: bubble.confirmRewind()
                }

                HoverTip {
                    text: "Rewind to this prompt…"
                }

                Accessible.role: Accessible.Button
                Accessible.name: "Rewind to this prompt"
            }

            Text {
                objectName: "time"
                anchors.verticalCenter: parent.verticalCenter
                text: CardActions.shortTime(bubble.createdAt)
                font: Theme.miniFont(ChatText.size)
                color: Theme.tertiary
            }
        }
    }

    Component {
        id: menuComponent

        FittedMenu {
            id: menu
            objectName: "userMenu"
            onClosed: menu.destroy()

            MenuItem {
                objectName: "copyItem"
                text: "Copy"
                onTriggered: bubble.copy()
            }
            MenuSeparator {
                visible: bubble.canRewind
                height: visible ? implicitHeight : 0
            }
            MenuItem {
                objectName: "rewindItem"
                text: "Rewind to here…"
                visible: bubble.canRewind
                height: visible ? implicitHeight : 0
                onTriggered: bubble.confirmRewind()
            }
        }
    }
}
