pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// One question: its header line when it has one of its own, the question line and its options.
ColumnLayout {
    id: block

    required property var question
    required property AskUserSheetModel sheetModel

    spacing: 8

    Text {
        objectName: "questionHeader"
        visible: block.question.header !== ""
        text: block.question.header
        textFormat: Text.PlainText
        color: Theme.secondary
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    Text {
        objectName: "questionText"
        text: block.question.text
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.primary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    // Gives the keyboard to the first choice, as a sheet that opens on its questions does.
    function focusFirstChoice() {
        const first = choices.itemAt(0)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    Repeater {
        id: choices
        model: block.question.options

        delegate: QuestionOptionRow {
            required property var modelData
            option: modelData
            question: block.question
            sheetModel: block.sheetModel
            Layout.fillWidth: true
        }
    }

    Item {
        implicitHeight: 4
    }
}
