import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// A question asked before an action, as a sheet: its `question` and `message`, what the action is
// about as text to read (`detail`, as `ShownText` draws it, in a box that wraps and scrolls it; none
// when empty) and two answers, "Cancel" and the `confirmLabel` one, with a third before them when
// `alternativeLabel` names one (`alternativeChosen`, then closed). The confirming answer and Return
// (while no button has the focus) accept the dialog, "Cancel" and Escape reject it; either closes it.
SheetPopup {
    id: dialog

    property string question
    property string message
    property string detail
    // The lines of the detail as given, before runs of empty lines were folded; 0: the lines drawn.
    property int detailLineCount: 0
    property string confirmLabel
    property string alternativeLabel

    signal alternativeChosen()

    // Asked again, the dialog starts with no button focused, whichever had the focus last time:
    // Return is the confirming answer.
    onOpened: {
        frame.forceActiveFocus();
        const focused = frame.Window.activeFocusItem;
        if (focused && focused !== frame)
            focused.focus = false;
    }

    SheetFrame {
        id: frame

        anchors.fill: parent
        minimumWidth: 460
        acceptable: true
        cancellable: true
        onAccepted: dialog.accept()
        onCancelled: dialog.reject()

        SheetTitle {
            text: dialog.question
            Layout.fillWidth: true
        }

        Text {
            objectName: "confirmationMessage"
            visible: dialog.message !== ""
            text: dialog.message
            font: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }

        ScrollingTextBox {
            objectName: "confirmationDetail"
            visible: dialog.detail !== ""
            text: dialog.detail
            lineCount: dialog.detailLineCount
            maximumHeight: 180
        }

        footer: RowLayout {
            spacing: 10
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "alternativeButton"
                visible: dialog.alternativeLabel !== ""
                text: dialog.alternativeLabel
                onClicked: {
                    dialog.alternativeChosen();
                    dialog.close();
                }
            }
            SheetButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: dialog.reject()
            }
            SheetButton {
                objectName: "confirmButton"
                text: dialog.confirmLabel
                prominent: true
                onClicked: dialog.accept()
            }
        }
    }
}
