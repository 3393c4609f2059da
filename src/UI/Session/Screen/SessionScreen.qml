pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Session

// The selected session's screen: the pinned prompt, the scrollback and the bottom chrome, or the
// loading card while a new session is made. Its view model holds the screen's state for as long
// as a session is selected.
Item {
    id: root
    objectName: "sessionScreen"

    readonly property SessionScreenModel screen: screenModel

    SessionScreenModel {
        id: screenModel
        app: AppModel
    }

    LoadingCard {
        anchors.fill: parent
        visible: screenModel.showsNewSessionPlaceholder
        screen: screenModel
    }

    ColumnLayout {
        anchors.fill: parent
        visible: !screenModel.showsNewSessionPlaceholder
        spacing: 0

        StickyActivePromptHeader {
            visible: screenModel.hasPinnedPrompt
            text: screenModel.pinnedPromptText
            timestamp: screenModel.pinnedPromptDate
            Layout.fillWidth: true
        }

        ScrollbackList {
            screen: screenModel
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        BottomChrome {
            screen: screenModel
            Layout.fillWidth: true
        }
    }
}
