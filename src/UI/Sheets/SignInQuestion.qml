import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Sheets

// Asks, once per host, whether the browser sign-in's token may go to a server of one's own. Until
// the user agrees it is not sent there.
ColumnLayout {
    id: question
    objectName: "signInQuestion"

    property SettingsViewModel settings: null
    readonly property string host: question.settings ? question.settings.signInQuestionHost : ""

    visible: question.host !== ""
    spacing: 8
    Layout.fillWidth: true

    Text {
        objectName: "signInQuestionText"
        text: "Send your vEZ sign-in to " + question.host + "? Until you agree, requests to this server go "
              + "without it (an API key you enter is sent)."
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.orange
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 8
        SheetButton {
            objectName: "sendSignInButton"
            text: "Send it to " + question.host
            onClicked: question.settings.answerSignInQuestion(true)
        }
        SheetButton {
            objectName: "keepSignInButton"
            text: "Don’t send"
            onClicked: question.settings.answerSignInQuestion(false)
        }
    }
}
