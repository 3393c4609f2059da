pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Shared
import Kestrune.Session

// Below the scrollback: the turn-complete strip, the side question and the queued prompts, each
// padded 18 across, 6 above and 2 below, then the composer's place. Its height goes to the app.
Column {
    id: chrome
    objectName: "bottomChrome"

    required property SessionScreenModel screen
    // The desk's banner state: whether the strip shows, `hasNextInQueue` and `nextPreview`.
    property DeskShellModel desk
    // The composer bar, placed below the strips.
    default property alias composer: composerSlot.data

    onHeightChanged: chrome.screen.reportBottomChromeHeight("chrome", chrome.height)

    // The turn-complete strip's place: it shows while the desk raises the banner.
    Item {
        objectName: "promptCompleteSlot"
        visible: chrome.desk?.showTurnComplete ?? false
        width: chrome.width
        height: visible ? turnComplete.height + 8 : 0
        Label {
            id: turnComplete
            objectName: "promptCompleteText"
            x: 18
            y: 6
            text: chrome.desk?.hasNextInQueue ? "Prompt complete — starting next queued prompt"
                                              : "Prompt complete — ready for your next message"
            font: Theme.caption
            color: Theme.secondary
        }
    }

    Item {
        objectName: "btwPanel"
        visible: chrome.screen.showsBtwPanel
        width: chrome.width
        height: visible ? btw.height + 8 : 0
        ColumnLayout {
            id: btw
            x: 18
            y: 6
            width: chrome.width - 36
            RowLayout {
                Text {
                    text: "BTW · " + AppModel.btwQuestion
                    font: Theme.callout
                    color: Theme.primary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Button {
                    text: "Dismiss BTW"
                    flat: true
                    onClicked: chrome.screen.dismissBtw()
                }
            }
            Text {
                text: AppModel.btwAnswer + (AppModel.btwStreaming ? " …" : "")
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    Item {
        objectName: "queueStrip"
        visible: chrome.screen.showsQueueStrip
        width: chrome.width
        height: visible ? queue.height + chrome.screen.queueStripTopPadding + 2 : 0
        ColumnLayout {
            id: queue
            x: 18
            y: chrome.screen.queueStripTopPadding
            width: chrome.width - 36
            spacing: 2
            RowLayout {
                Text {
                    text: "Queued prompts"
                    font: Theme.caption
                    color: Theme.secondary
                    Layout.fillWidth: true
                }
                Button {
                    text: "Clear"
                    flat: true
                    onClicked: chrome.screen.clearQueue()
                }
            }
            Repeater {
                model: AppModel.activeSession.queuedPrompts
                delegate: RowLayout {
                    id: queued
                    required property var model
                    Layout.fillWidth: true
                    Text {
                        text: queued.model.preview
                        font: Theme.callout
                        color: Theme.primary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Button {
                        text: "Send now"
                        flat: true
                        onClicked: chrome.screen.sendNow(queued.model.id)
                    }
                    Button {
                        text: "Remove"
                        flat: true
                        onClicked: chrome.screen.removeQueuedPrompt(queued.model.id)
                    }
                }
            }
        }
    }

    Item {
        id: composerSlot
        width: chrome.width
        height: childrenRect.height
    }
}
