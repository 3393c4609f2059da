pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Session
import Kestrune.Plan

// The selected session's screen: the pinned prompt, the scrollback and the bottom chrome, or the
// loading card while a new session is made. Its view model holds the screen's state for as long
// as a session is selected.
Item {
    id: root
    objectName: "sessionScreen"

    readonly property SessionScreenModel screen: screenModel
    readonly property DeskShellModel desk: deskModel

    SessionScreenModel {
        id: screenModel
        app: AppModel
    }

    // The desk's rules over the same snapshot: the turn-complete banner and the composer's focus.
    DeskShellModel {
        id: deskModel
        app: AppModel
        onFocusComposerRequested: screenModel.focusComposerSoon()
    }
    Binding {
        target: screenModel
        property: "showTurnComplete"
        value: deskModel.showTurnComplete
    }

    PlanApprovalModel {
        id: planModel
        app: AppModel
    }
    Connections {
        target: screenModel
        function onPromptSending() {
            planModel.foldForSend();
        }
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
            visible: !planModel.panelVisible
            screen: screenModel
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        // While a plan waits: its panel in the scrollback's place, or the chip that opens it again.
        PlanApprovalPanel {
            visible: planModel.panelVisible
            model: planModel
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        PlanApprovalChip {
            visible: planModel.chipVisible
            model: planModel
            Layout.leftMargin: 18
            Layout.topMargin: 6
            Layout.bottomMargin: 2
        }

        BottomChrome {
            screen: screenModel
            desk: deskModel
            Layout.fillWidth: true
        }
    }
}
