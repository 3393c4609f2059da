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

    // The agent's words are laid out only where they are in view, however long: each text scrolls
    // on its own once it passes its height, and says how many lines it has.
    ScrollingTextBox {
        objectName: "questionHeader"
        visible: block.question.header !== ""
        text: block.question.header
        framed: false
        maximumHeight: 60
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        textColor: Theme.secondary
    }

    ScrollingTextBox {
        objectName: "questionText"
        text: block.question.text
        framed: false
        maximumHeight: 160
        font: Theme.headline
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
