pragma ComponentBehavior: Bound
import QtQuick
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

    // The session column: the pinned prompt on top, the bottom chrome below, and between them the
    // plan panel or the scrollback. Anchored rather than laid out: each part's height follows its
    // own content in one pass, so no part can make the column lay itself out again and again.
    Item {
        id: column
        anchors.fill: parent
        visible: !screenModel.showsNewSessionPlaceholder

        StickyActivePromptHeader {
            id: pinnedHeader
            visible: false
            width: column.width
            height: visible ? implicitHeight : 0
            text: screenModel.pinnedPromptText
            timestamp: screenModel.pinnedPromptDate
        }
        // Shown once the pinning that asks for it has settled: the header takes the list's room,
        // and the list's room is part of what decides the pinning.
        Binding {
            target: pinnedHeader
            property: "visible"
            value: screenModel.hasPinnedPrompt
            delayed: true
        }

        Item {
            objectName: "centreRegion"
            anchors.top: pinnedHeader.bottom
            anchors.bottom: bottomParts.top
            width: column.width

            ScrollbackList {
                anchors.fill: parent
                visible: planSlot.reveal < 1
                screen: screenModel
            }

            // While a plan waits: its panel in the scrollback's place, or the chip below that opens
            // it again. The panel slides down from the region's top edge and fades in over the
            // scrollback, which goes once it is all in; it leaves the same way.
            Item {
                id: planSlot
                objectName: "planPanelSlot"

                readonly property bool open: planModel.panelVisible
                // 0 out of sight, 1 all in; it follows `open` in an animation.
                property real reveal: planSlot.open ? 1 : 0
                Behavior on reveal {
                    NumberAnimation {
                        duration: 280
                        easing.type: Easing.OutCubic
                    }
                }

                anchors.fill: parent
                visible: planSlot.reveal > 0
                clip: true

                PlanApprovalPanel {
                    objectName: "planPanel"
                    y: -(1 - planSlot.reveal) * planSlot.height
                    width: planSlot.width
                    height: planSlot.height
                    opacity: planSlot.reveal
                    model: planModel
                }
            }
        }

        Column {
            id: bottomParts
            anchors.bottom: parent.bottom
            width: column.width

            Item {
                visible: planModel.chipVisible
                width: column.width
                height: visible ? planChip.height + 8 : 0
                PlanApprovalChip {
                    id: planChip
                    x: 18
                    y: 6
                    model: planModel
                }
            }

            BottomChrome {
                screen: screenModel
                desk: deskModel
                width: column.width
            }
        }
    }
}
