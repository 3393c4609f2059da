pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQml.Models
import Kestrune.App
import Kestrune.Shared
import Kestrune.Session

// The scrollback: one row per display item, then a 28-pixel bottom anchor. Where the list stands
// and how the user moves it go to the screen model, which decides every scroll; a scroll is
// `positionViewAtEnd()`, repeated after the next frame, since it lands short after a tall row.
Item {
    id: root

    required property SessionScreenModel screen

    ListView {
        id: list
        objectName: "scrollbackList"

        property bool scrollAfterFrame: false
        // The list's own position, measured from the top of its content and margins.
        function reportGeometry() {
            root.screen.geometryChanged(list.contentY - list.originY + list.topMargin,
                                        list.contentHeight + list.topMargin + list.bottomMargin, list.height);
            list.reportTopRow();
        }
        // The row at the top of the view and where its card begins, as the rows lie now: asked on
        // every scroll and every time a row comes, goes, moves or changes size, so the pinned prompt
        // never rests on a layout the list has since changed.
        function reportTopRow() {
            const top = list.itemAtIndex(list.indexAt(1, list.contentY)) as ScrollbackRow;
            root.screen.reportTopRow(top ? top.itemId : "", top ? top.y + top.spacingBefore - list.contentY : 0);
        }
        function reportPhase() {
            root.screen.phaseChanged(list.dragging || bar.pressed ? 1 : list.flicking ? 2 : 0);
        }

        anchors.fill: parent
        visible: root.screen.showsRows
        // Laid out, yet out of sight, until a session just shown has settled at its end.
        opacity: root.screen.settling ? 0 : 1
        clip: true
        focus: true
        model: root.screen.folded
        // Less room above the rows while the pinned prompt shows over them, set once the pinning
        // that changed it has settled: the margin moves the rows, and moving rows decide the pinning.
        topMargin: 20
        Binding {
            target: list
            property: "topMargin"
            value: root.screen.hasPinnedPrompt ? 10 : 20
            delayed: true
        }
        // The 28-pixel bottom anchor below the last row, then the content's own 36 pixels. (A footer
        // item would be the anchor, but a footer of a list in a bound-components file is not
        // created on Qt 6.4.)
        bottomMargin: 28 + 36
        boundsBehavior: Flickable.StopAtBounds
        // It draws no highlight: following the current row, the list's unseen one would crawl at
        // its set speed across the whole content after a far move and keep the window drawing.
        highlightFollowsCurrentItem: false
        cacheBuffer: 1200
        ChatText.size: AppModel.detailTextSize

        delegate: ScrollbackRow {
            screen: root.screen
            width: list.width
            onYChanged: list.reportTopRow()
            onHeightChanged: list.reportTopRow()
            onItemIdChanged: list.reportTopRow()
        }


        ScrollBar.vertical: ScrollBar {
            id: bar
            onPressedChanged: list.reportPhase()
        }

        onContentYChanged: reportGeometry()
        onContentHeightChanged: reportGeometry()
        onHeightChanged: reportGeometry()
        onOriginYChanged: reportGeometry()
        onCountChanged: reportTopRow()
        onDraggingChanged: reportPhase()
        onFlickingChanged: reportPhase()
        Component.onCompleted: root.screen.appeared()

        // Up, Down, Page Up, Page Down and End that nothing inside took (an answer's text takes none)
        // scroll the list by a line, a page or to its end; the list's own keys would only move its
        // unseen current row.
        Keys.onPressed: event => {
            const line = 40;
            const page = Math.max(line, list.height - line);
            const steps = {
                [Qt.Key_Up]: -line, [Qt.Key_Down]: line, [Qt.Key_PageUp]: -page, [Qt.Key_PageDown]: page
            };
            const plain = event.modifiers === Qt.NoModifier;
            if (plain && event.key === Qt.Key_Home)
                root.screen.userNudged();
            if (!plain || (steps[event.key] === undefined && event.key !== Qt.Key_End)) {
                event.accepted = false;
                return;
            }
            event.accepted = true;
            root.screen.userNudged();
            if (event.key === Qt.Key_End) {
                list.positionViewAtEnd();
                list.scrollAfterFrame = true;
                return;
            }
            const top = list.originY - list.topMargin;
            const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height);
            list.contentY = Math.max(top, Math.min(bottom, list.contentY + steps[event.key]));
            root.screen.userKeyScrolled();
        }

        WheelHandler {
            blocking: false
            onWheel: root.screen.userNudged()
        }

        // A click into the scrollback gives it the keys (a text clicked into takes them first and
        // hands on the ones it does not use), so they scroll it.
        TapHandler {
            onTapped: if (!list.activeFocus)
                list.forceActiveFocus()
        }

        Connections {
            target: root.screen
            function onScrollToEndRequested() {
                list.positionViewAtEnd();
                list.scrollAfterFrame = true;
            }
        }

        Connections {
            target: list.Window.window
            function onFrameSwapped() {
                root.screen.frameDrawn();
                if (list.scrollAfterFrame) {
                    list.scrollAfterFrame = false;
                    if (root.screen.followBottom) {
                        list.positionViewAtEnd();
                    }
                }
            }
        }
    }

    // Soon after the list first draws, an answer of every kind is made and drawn once out of sight
    // (clipped like the cards, just right of them), then let go: see AnswerWarmup.
    Item {
        id: warmupClip
        anchors.fill: parent
        clip: true
        ChatText.size: AppModel.detailTextSize

        Instantiator {
            id: warmup
            active: false
            asynchronous: true
            delegate: AnswerWarmup {
                parent: warmupClip
                x: warmupClip.width
                width: Math.max(warmupClip.width, 400)
                // Let go from outside its own handler.
                onDoneChanged: warmupEnd.start()
            }
        }
        Timer {
            id: warmupDelay
            interval: 400
            onTriggered: warmup.active = true
        }
        Timer {
            id: warmupEnd
            interval: 0
            onTriggered: warmup.active = false
        }
        Connections {
            id: firstFrame
            target: root.Window.window
            function onFrameSwapped() {
                firstFrame.enabled = false;
                warmupDelay.start();
            }
        }
    }

    Text {
        objectName: "loadingConversation"
        visible: root.screen.showsLoadingConversation
        x: 28
        y: 20 + 8
        width: root.width - 56
        text: "Loading conversation…"
        font: Theme.caption
        color: Theme.secondary
    }

    EmptyState {
        visible: root.screen.showsEmptyState
        anchors.fill: parent
    }

    LoadingCard {
        objectName: "loadingHistory"
        visible: root.screen.showsLoadingHistory
        anchors.fill: parent
        screen: root.screen
    }

    LockToLatestButton {
        screen: root.screen
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 16
    }
}
