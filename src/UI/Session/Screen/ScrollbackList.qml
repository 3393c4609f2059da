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
        // Ctrl+Home asked for the session's first cards: the list keeps to its top until the user
        // moves it, and to the top of the first cards once they have come.
        property bool keepsToTop: false
        // End asked for the session's newest cards: the list keeps to its end as they come.
        property bool keepsToEnd: false
        // The row at the top of the view and where its card stood. Rows that come or go above it
        // (the session's earlier cards, the far end let go) would push it along wherever the list
        // made the first of them, so until the frame after it is put back where it stood.
        property ScrollbackRow anchorRow: null
        property real anchorOffset: 0
        // The space above the row's card when that place was taken.
        property int anchorSpacing: 0
        property bool holdsAnchor: false
        property int anchorFrames: 0
        // Every row is going: the list has let go of its model until they are gone.
        property bool modelLetGo: false
        // The rows the list shows, heard from while it has let go of them.
        readonly property var rows: root.screen.folded
        function holdAnchorThrough(first) {
            if (first !== 0 || list.keepsToTop || list.keepsToEnd || root.screen.settling || !list.anchorRow)
                return;
            list.holdsAnchor = true;
            list.anchorFrames = 2;
        }
        // The user moves the list: it no longer keeps to an end or holds a row in place.
        function letGoOfEnds() {
            list.keepsToTop = false;
            list.keepsToEnd = false;
            list.releaseAnchor();
        }
        function releaseAnchor() {
            list.holdsAnchor = false;
            list.anchorFrames = 0;
        }
        // The list's own position, measured from the top of its content and margins. None while it
        // has let go of its model: standing empty, it would seem to stand at its end.
        function reportGeometry() {
            if (list.modelLetGo)
                return;
            root.screen.geometryChanged(list.contentY - list.originY + list.topMargin,
                                        list.contentHeight + list.topMargin + list.bottomMargin, list.height);
            list.reportTopRow();
            list.reportEnds();
        }
        // Within a page of either end the session's cards beyond it are asked for, so they are
        // there before the user reaches them; the list keeps its place as they come above. An end is
        // near when its row is laid out within a page of the view: the list's estimate of its
        // content lags behind rows that came above, and would put the bottom in reach at the top.
        // Nothing is asked beyond the end the list is on its way to.
        function reportEnds() {
            if (root.screen.settling || list.count === 0)
                return;
            const first = list.keepsToEnd || list.keepsToTop ? null : list.laidOutRow(0);
            if (first && list.contentY - first.y < list.height)
                root.screen.reachedTop();
            const last = list.keepsToTop ? null : list.laidOutRow(list.count - 1);
            if (last && last.y + last.height - list.contentY < 2 * list.height)
                root.screen.reachedBottom();
        }
        // The row the list has laid out at `index`, or null. Not just any row made: the list keeps
        // its current row made wherever it lies, at a place it only reckons.
        function laidOutRow(index) {
            const row = list.itemAtIndex(index);
            return row && list.indexAt(1, row.y + 1) === index ? row : null;
        }
        // Whether the last row is laid out and wholly in view.
        function standsAtEnd() {
            const last = list.laidOutRow(list.count - 1);
            return last !== null && last.y + last.height <= list.contentY + list.height - list.bottomMargin + 1;
        }
        // Whether the first row is laid out with its top at the top of the view, below the margin.
        function standsAtTop() {
            const first = list.laidOutRow(0);
            return first !== null && Math.abs(first.y - list.topMargin - list.contentY) < 1;
        }
        // To the first row, laid out where it lies, not to where the list reckons its content begins:
        // that reckoning moves as the rows between are laid out.
        function goToTop() {
            list.positionViewAtBeginning();
            const first = list.laidOutRow(0);
            if (first)
                list.contentY = first.y - list.topMargin;
        }
        // The row at the top of the view and where its card begins, as the rows lie now: asked on
        // every scroll and every time a row comes, goes, moves or changes size, so the pinned prompt
        // never rests on a layout the list has since changed.
        function reportTopRow() {
            if (list.holdsAnchor && list.anchorRow)
                list.keepAnchorAt(list.anchorRow.y + list.anchorSpacing);
            const top = list.itemAtIndex(list.indexAt(1, list.contentY)) as ScrollbackRow;
            if (!list.holdsAnchor) {
                // The first row in view, below the top margin when the list stands at its top.
                const row = list.itemAtIndex(list.indexAt(1, Math.max(list.contentY, list.originY) + 1)) as ScrollbackRow;
                list.anchorRow = row;
                list.anchorSpacing = row ? row.spacingBefore : 0;
                list.anchorOffset = row ? row.y + row.spacingBefore - list.contentY : 0;
            }
            root.screen.reportTopRow(top ? top.itemId : "", top ? top.y + top.spacingBefore - list.contentY : 0);
        }
        function keepAnchorAt(cardY) {
            const kept = cardY - list.anchorOffset;
            if (Math.abs(list.contentY - kept) > 0.5)
                list.contentY = kept;
        }
        // A first row that gains one above gains the space between them, so its card moves within
        // it. That comes with the row's own change, within which the list must not move (it would
        // let go of rows its model is still telling of): its card is put back once the rows are
        // laid out, before the frame is drawn.
        function keepAnchorsCard() {
            const row = list.anchorRow;
            if (!list.holdsAnchor || !row || row.spacingBefore === list.anchorSpacing)
                return;
            list.anchorSpacing = row.spacingBefore;
            list.keepAnchorAt(row.y + row.spacingBefore);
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
            objectName: "scrollbackScrollBar"
            // In sight at rest while rows are out of view: the style shows it only while scrolling.
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            onPressedChanged: {
                list.letGoOfEnds();
                list.reportPhase();
            }
        }

        onContentYChanged: reportGeometry()
        onContentHeightChanged: reportGeometry()
        onHeightChanged: reportGeometry()
        onOriginYChanged: reportGeometry()
        onCountChanged: {
            if (list.keepsToEnd)
                list.positionViewAtEnd();
            reportTopRow();
        }
        onDraggingChanged: {
            list.letGoOfEnds();
            reportPhase();
        }
        onFlickingChanged: reportPhase()
        Component.onCompleted: root.screen.appeared()

        // Up, Down, Page Up, Page Down, Home and End that nothing inside took (an answer's text takes
        // none) scroll the list by a line, a page or to an end; the list's own keys would only move its
        // unseen current row.
        Keys.onPressed: event => {
            const line = 40;
            const page = Math.max(line, list.height - line);
            const steps = {
                [Qt.Key_Up]: -line, [Qt.Key_Down]: line, [Qt.Key_PageUp]: -page, [Qt.Key_PageDown]: page
            };
            const plain = event.modifiers === Qt.NoModifier;
            const control = event.modifiers === Qt.ControlModifier;
            list.letGoOfEnds();
            // Home goes to the top of what the list holds, Ctrl+Home to the session's first prompt.
            if (event.key === Qt.Key_Home && (plain || control)) {
                event.accepted = true;
                root.screen.userNudged();
                if (control) {
                    list.keepsToTop = true;
                    root.screen.showFirstCards();
                }
                list.goToTop();
                // At the top already nothing moves: the cards before it are asked for all the same.
                if (plain)
                    list.reportEnds();
                root.screen.userKeyScrolled();
                return;
            }
            // End and Ctrl+End alike go to the session's newest cards.
            if (event.key === Qt.Key_End && (plain || control)) {
                event.accepted = true;
                root.screen.userNudged();
                list.keepsToEnd = true;
                root.screen.showNewestCards();
                list.positionViewAtEnd();
                list.scrollAfterFrame = true;
                return;
            }
            if (!plain || steps[event.key] === undefined) {
                event.accepted = false;
                return;
            }
            event.accepted = true;
            root.screen.userNudged();
            const top = list.originY - list.topMargin;
            const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height);
            list.contentY = Math.max(top, Math.min(bottom, list.contentY + steps[event.key]));
            list.reportEnds();
            root.screen.userKeyScrolled();
        }

        WheelHandler {
            blocking: false
            onWheel: {
                list.letGoOfEnds();
                root.screen.userNudged();
            }
        }

        // A click into the scrollback gives it the keys (a text clicked into takes them first and
        // hands on the ones it does not use), so they scroll it.
        TapHandler {
            onTapped: if (!list.activeFocus)
                list.forceActiveFocus()
        }

        // Another session shown in place, or the session's far cards, take every row at once. A row
        // the list was still making ahead of the view would leave it waiting on an index past the
        // rows that come, which Qt cancels only when the list lets go of its model, and then warns of
        // as out of range (at the latest as the window goes). So the list lets go of its model while
        // the old rows are all still there, and takes it again once they are gone; rows that replace
        // them all it takes afresh from the first.
        Connections {
            target: list.rows
            function letGoOfModel() {
                list.modelLetGo = true;
                list.model = null;
            }
            function takeModel() {
                if (!list.modelLetGo)
                    return;
                list.modelLetGo = false;
                list.model = Qt.binding(() => root.screen.folded);
            }
            function onRowsAboutToBeRemoved(parent, first, last) {
                if (first === 0 && last === list.count - 1)
                    letGoOfModel();
            }
            function onRowsRemoved(parent, first, last) {
                takeModel();
            }
            function onModelAboutToBeReset() {
                letGoOfModel();
            }
            function onModelReset() {
                takeModel();
            }
        }

        Connections {
            target: list.model
            function onRowsInserted(parent, first, last) {
                list.holdAnchorThrough(first);
            }
            function onRowsRemoved(parent, first, last) {
                list.holdAnchorThrough(first);
            }
        }

        Connections {
            target: root.screen
            // New cards beyond an end the view stands near are asked for even when nothing moved.
            function onChanged() {
                list.reportEnds();
            }
            function onScrollToEndRequested() {
                list.positionViewAtEnd();
                list.scrollAfterFrame = true;
            }
        }

        Connections {
            target: list.Window.window
            function onAfterAnimating() {
                list.keepAnchorsCard();
            }
            function onFrameSwapped() {
                root.screen.frameDrawn();
                if (list.holdsAnchor && --list.anchorFrames <= 0)
                    list.releaseAnchor();
                // Rows laid out at last may be taller or shorter than the list reckoned when it
                // went to an end: it goes again until it stands there.
                if (list.keepsToEnd && !list.standsAtEnd())
                    list.positionViewAtEnd();
                if (list.keepsToTop && !list.standsAtTop())
                    list.goToTop();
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

    BeyondCardsButton {
        objectName: "earlierCards"
        label: root.screen.earlierLabel
        arrow: "↑"
        near: list.contentY - list.originY + list.topMargin < list.height
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 8
        onClicked: root.screen.showEarlierCards()
    }

    BeyondCardsButton {
        objectName: "laterCards"
        label: root.screen.laterLabel
        arrow: "↓"
        near: list.originY + list.contentHeight + list.bottomMargin - list.contentY < 2 * list.height
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        onClicked: root.screen.lockToLatest()
    }

    LockToLatestButton {
        screen: root.screen
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 16
    }
}
