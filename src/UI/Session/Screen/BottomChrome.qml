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

    // The side question's aside, while the app model holds a question.
    Item {
        objectName: "btwPanel"
        visible: chrome.screen.showsBtwPanel
        width: chrome.width
        height: visible ? btw.height + 8 : 0
        BtwPanel {
            id: btw
            x: 18
            y: 6
            width: chrome.width - 36
            height: btw.implicitHeight
            question: AppModel.btwQuestion
            answer: AppModel.btwAnswer
            isStreaming: AppModel.btwStreaming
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
