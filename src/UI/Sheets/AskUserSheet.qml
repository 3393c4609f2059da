pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Sheets

// The agent's multiple-choice questions. Return submits once every question is answered; Cancel
// and Escape send an empty map, which the agent reads as declined.
SheetFrame {
    id: sheet

    // The app's pending prompt the sheet answers (the first one given).
    property var prompt

    minimumWidth: 520
    minimumHeight: 360
    acceptable: askModel.canSubmit
    cancellable: askModel.open
    onAccepted: askModel.submit()
    onCancelled: askModel.cancel()

    AskUserSheetModel {
        id: askModel
        objectName: "sheetModel"
        app: AppModel
        prompt: sheet.prompt
        onFinished: sheet.finished()
    }

    SheetTitle {
        text: "Zori has a question"
        Layout.fillWidth: true
    }

    ScrollView {
        id: questionsView
        objectName: "questions"
        contentWidth: availableWidth
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: Math.min(420, questionsColumn.implicitHeight)
        Layout.maximumHeight: 420
        ScrollBar.vertical.policy: questionsColumn.implicitHeight > questionsView.height ? ScrollBar.AlwaysOn
                                                                                          : ScrollBar.AsNeeded

        ColumnLayout {
            id: questionsColumn
            width: questionsView.availableWidth - 14
            spacing: 18

            // The sheet opens with its first choice focused, so Down and Space answer at once.
            Repeater {
                model: askModel.questions
                onItemAdded: (index, item) => {
                    if (index === 0)
                        Qt.callLater(() => (item as QuestionBlock)?.focusFirstChoice())
                }

                delegate: QuestionBlock {
                    required property var modelData
                    question: modelData
                    sheetModel: askModel
                    Layout.fillWidth: true
                }
            }
        }
    }

    footer: RowLayout {
        Layout.fillWidth: true

        SheetButton {
            large: true
            objectName: "cancel"
            text: "Cancel"
            onClicked: askModel.cancel()
        }
        Item {
            Layout.fillWidth: true
        }
        SheetButton {
            large: true
            objectName: "submit"
            text: "Submit"
            prominent: true
            enabled: askModel.canSubmit
            Layout.minimumWidth: 120
            onClicked: askModel.submit()
        }
    }
}
