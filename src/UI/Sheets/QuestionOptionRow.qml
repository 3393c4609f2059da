import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// One option of a question: a marker, the label and its description, on a rounded row tinted while
// selected. Clicking it, or Space while it has focus, toggles it. A selected "Other" option (in any
// letter case) shows the field for a typed answer, which Tab reaches next.
AbstractButton {
    id: row
    objectName: "questionOption"

    required property var option
    required property var question
    required property AskUserSheetModel sheetModel
    readonly property bool selected: {
        const labels = row.sheetModel.selections[row.question.id]
        return labels !== undefined && labels.indexOf(row.option.label) >= 0
    }
    readonly property bool showsField: row.option.isOther && row.selected
    // What Down and Up pass over on their way to the next choice: an answer's field, and a text long
    // enough to scroll, which Tab stops at.
    readonly property var passedOver: ["otherField", "questionHeader", "questionText", "optionLabel", "optionDescription"]

    padding: 12
    Accessible.role: row.question.multiSelect ? Accessible.CheckBox : Accessible.RadioButton
    Accessible.name: row.option.label
    Accessible.description: row.option.description
    Accessible.checkable: true
    Accessible.checked: row.selected
    onClicked: row.sheetModel.toggle(row.question.id, row.option.label)
    // Down and Up go from choice to choice, past an answer's field and a long text, on into the next
    // question.
    Keys.onDownPressed: event => { event.accepted = row.focusNextChoice(true) }
    Keys.onUpPressed: event => { event.accepted = row.focusNextChoice(false) }

    function focusNextChoice(forward: bool): bool {
        let item = row.nextItemInFocusChain(forward)
        while (item && item !== row && row.passedOver.indexOf(item.objectName) >= 0)
            item = item.nextItemInFocusChain(forward)
        if (!item || item === row || item.objectName !== "questionOption")
            return false
        item.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    background: Rectangle {
        radius: 14
        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                            : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                      0.06 + (row.hovered ? 0.03 : 0))
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.focusRing
    }

    contentItem: RowLayout {
        spacing: 10

        Image {
            objectName: "marker"
            readonly property string shape: row.question.multiSelect ? "square" : "circle"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignTop
            sourceSize.width: 40
            sourceSize.height: 40
            source: Symbol.url(row.selected ? "checkmark." + shape + ".fill" : shape,
                               row.selected ? Theme.accent : Theme.secondary)
        }

        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop

            // A click on a label that does not scroll picks the option.
            ScrollingTextBox {
                objectName: "optionLabel"
                text: row.option.shownLabel
                framed: false
                selectable: false
                maximumHeight: 120
                font: Theme.body
                Layout.preferredWidth: 0
            }
            ScrollingTextBox {
                objectName: "optionDescription"
                visible: row.option.description !== ""
                text: row.option.description
                framed: false
                selectable: false
                maximumHeight: 120
                font: Theme.caption
                textColor: Theme.secondary
                Layout.preferredWidth: 0
            }
            TextField {
                objectName: "otherField"
                visible: row.showsField
                placeholderText: "Type your answer…"
                font: Theme.callout
                text: row.sheetModel.freeform[row.question.id] ?? ""
                Layout.fillWidth: true
                Layout.topMargin: 4
                onTextEdited: row.sheetModel.setFreeform(row.question.id, text)
            }
        }
    }
}
