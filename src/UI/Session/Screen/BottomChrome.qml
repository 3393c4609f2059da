pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.App
import Kestrune.Session
import Kestrune.Sheets

// Below the scrollback: the turn-complete strip, the side question and the queued prompts' strip,
// each padded 18 across, 6 above and 2 below, then the composer's place. Its height goes to the app.
Column {
    id: chrome
    objectName: "bottomChrome"

    required property SessionScreenModel screen
    // The desk's banner state: whether the strip shows, `hasNextInQueue` and `nextPreview`.
    property DeskShellModel desk
    // The composer bar, placed below the strips.
    default property alias composer: composerSlot.data

    onHeightChanged: chrome.screen.reportBottomChromeHeight("chrome", chrome.height)

    // The turn-complete strip: it shows while the desk raises the banner. The strip is the inspector
    // module's, which builds on this one: it is loaded by its address.
    Item {
        objectName: "promptCompleteSlot"
        visible: chrome.desk?.showTurnComplete ?? false
        width: chrome.width
        height: visible ? turnComplete.height + 8 : 0
        Loader {
            id: turnComplete
            x: 18
            y: 6
            width: chrome.width - 36
            active: chrome.desk?.showTurnComplete ?? false
            source: "qrc:/qt/qml/Kestrune/Inspector/PromptCompleteStrip.qml"
        }
        Binding { target: turnComplete.item; property: "hasNextInQueue"; value: chrome.desk?.hasNextInQueue ?? false }
        Binding { target: turnComplete.item; property: "nextPreview"; value: chrome.desk?.nextPreview ?? "" }
    }

    // The side question's aside, while the app model holds a question. It rises from the bottom
    // edge and fades in, its room growing with it so nothing overlaps the scrollback; it leaves the
    // same way, still showing the question it had.
    Item {
        id: btwSlot
        objectName: "btwPanel"

        readonly property bool open: chrome.screen.showsBtwPanel
        // 0 out of sight, 1 all in; it follows `open` in an animation.
        property real reveal: btwSlot.open ? 1 : 0
        Behavior on reveal {
            NumberAnimation {
                duration: 220
                easing.type: Easing.OutCubic
            }
        }
        // The side question as last shown.
        property string question
        property string answer
        property bool streaming

        function follow() {
            if (AppModel.btwQuestion === "")
                return;
            btwSlot.question = AppModel.btwQuestion;
            btwSlot.answer = AppModel.btwAnswer;
            btwSlot.streaming = AppModel.btwStreaming;
        }

        visible: btwSlot.reveal > 0
        clip: true
        width: chrome.width
        height: btwSlot.reveal * (btw.height + 8)
        Component.onCompleted: btwSlot.follow()

        Connections {
            target: AppModel
            function onBtwQuestionChanged() {
                btwSlot.follow();
            }
            function onBtwAnswerChanged() {
                btwSlot.follow();
            }
            function onBtwStreamingChanged() {
                btwSlot.follow();
            }
        }

        BtwPanel {
            id: btw
            x: 18
            y: 6 + (1 - btwSlot.reveal) * (btw.height + 8)
            width: chrome.width - 36
            height: btw.implicitHeight
            opacity: btwSlot.reveal
            question: btwSlot.question
            answer: btwSlot.answer
            isStreaming: btwSlot.streaming
            onDismissed: chrome.screen.dismissBtw()
        }
    }

    Item {
        objectName: "queueStrip"
        visible: chrome.screen.showsQueueStrip
        width: chrome.width
        height: visible ? queue.height + chrome.screen.queueStripTopPadding + 2 : 0
        // The strip is the inspector module's, which builds on this one: it is loaded by its address.
        Loader {
            id: queue
            x: 18
            y: chrome.screen.queueStripTopPadding
            width: chrome.width - 36
            active: chrome.screen.showsQueueStrip
            source: "qrc:/qt/qml/Kestrune/Inspector/PromptQueueStrip.qml"
        }
        Binding { target: queue.item; property: "items"; value: AppModel.activeSession.queuedPrompts }
        Binding { target: queue.item; property: "isAgentRunning"; value: AppModel.activeSession.isRunning }
        Binding { target: queue.item; property: "canSendNow"; value: true }
        Binding { target: queue.item; property: "canRemove"; value: true }
        Binding { target: queue.item; property: "canClear"; value: true }
        Connections {
            target: queue.item
            ignoreUnknownSignals: true
            function onSendNowRequested(queuedId: string) { chrome.screen.sendNow(queuedId); }
            function onRemoveRequested(queuedId: string) { chrome.screen.removeQueuedPrompt(queuedId); }
            function onClearRequested() { chrome.screen.clearQueue(); }
        }
    }

    Item {
        id: composerSlot
        width: chrome.width
        height: childrenRect.height
    }
}
