import QtQuick
import QtQuick.Controls

// A list over data that can grow, shown inside a taller form or a line: it scrolls in a bounded
// length of its own, so only the rows in and near its view are made, however many there are.
// A row that takes the focus is scrolled into view, and Tab and Shift+Tab walk the rows in their
// order, made or not: made rows sit in creation order among their siblings, so the window's own
// focus chain jumps between them once the list has scrolled; a step it takes is put right.
ListView {
    id: list

    // The length the list grows to before it scrolls: its height, or its width when horizontal (a
    // line as tall as its tallest made row).
    property real maximumLength: 320

    readonly property bool horizontal: list.orientation === ListView.Horizontal
    // The width a row of a vertical list takes: clear of the scroll bar while that shows, so the bar
    // never lies over a row's buttons.
    readonly property real rowWidth: list.width - (scrollBar.visible ? scrollBar.width : 0)
    readonly property real wantedLength: Math.min(list.horizontal ? list.contentWidth : list.contentHeight,
                                                  list.maximumLength)

    implicitHeight: list.horizontal ? list.contentItem.childrenRect.height : list.wantedLength
    implicitWidth: list.horizontal ? list.wantedLength : 0
    clip: true
    interactive: list.horizontal ? list.contentWidth > list.width : list.contentHeight > list.height
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        policy: ScrollBar.AlwaysOn
        visible: !list.horizontal && list.contentHeight > list.height
    }

    // The made row that holds `item`, or null when `item` is not inside one.
    function rowHolding(item) {
        for (let at = item; at; at = at.parent) {
            if (at.parent === list.contentItem)
                return at;
        }
        return null;
    }

    function indexOfRow(row) {
        return list.indexAt(row.x + row.width / 2, row.y + row.height / 2);
    }

    function isInside(item, outer) {
        for (let at = item; at; at = at.parent) {
            if (at === outer)
                return true;
        }
        return false;
    }

    // The first (or last) item of `row` that Tab stops at; null when it has none.
    function tabStopOf(row, last) {
        let found = null;
        let at = row.activeFocusOnTab ? row : row.nextItemInFocusChain(true);
        for (let step = 0; step < 100 && at && list.isInside(at, row) && at !== found; ++step) {
            found = at;
            if (!last)
                break;
            at = at.nextItemInFocusChain(true);
            if (at === list.tabStopOf(row, false))
                break;
        }
        return found;
    }

    // The tab stop of the nearest row after (or before) `index` that has one, brought into view.
    function tabStopAfter(index, forward) {
        for (let next = index + (forward ? 1 : -1); next >= 0 && next < list.count; next += forward ? 1 : -1) {
            list.positionViewAtIndex(next, ListView.Contain);
            const row = list.itemAtIndex(next);
            const stop = row ? list.tabStopOf(row, !forward) : null;
            if (stop)
                return stop;
        }
        return null;
    }

    // The first tab stop outside the list from `item` on.
    function tabStopBeyond(item, forward) {
        let at = item;
        for (let step = 0; step < 1000 && at; ++step) {
            at = at.nextItemInFocusChain(forward);
            if (at && !list.isInside(at, list))
                return at;
        }
        return null;
    }

    // The item the keyboard left last, to tell a Tab or Shift+Tab step from a click.
    property Item lastFocused: null
    property Item correction: null
    property bool correctionForward: true

    // Applied once the window has finished its own step: set while it runs, the focus would be
    // taken back.
    function applyCorrection() {
        const target = list.correction;
        list.correction = null;
        if (target && list.Window.activeFocusItem !== target)
            target.forceActiveFocus(list.correctionForward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }

    // Where a step from `from` (outside the list or in one of its rows) lands in row order.
    function stepTarget(from, forward) {
        const row = list.rowHolding(from);
        if (!row) {
            const edge = forward ? list.indexAt(list.contentX + 1, list.contentY + 1)
                                 : list.indexAt(list.contentX + list.width - 1, list.contentY + list.height - 1);
            return list.tabStopAfter(edge < 0 ? (forward ? -1 : list.count) : edge + (forward ? -1 : 1), forward);
        }
        if (from !== list.tabStopOf(row, forward))
            return from.nextItemInFocusChain(forward);
        return list.tabStopAfter(list.indexOfRow(row), forward) ?? list.tabStopBeyond(from, forward);
    }

    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            const focused = list.Window.activeFocusItem;
            const previous = list.lastFocused;
            list.lastFocused = focused;
            if (!focused || focused === list.correction)
                return;
            const row = list.rowHolding(focused);
            if (previous && (row || list.rowHolding(previous))) {
                const forward = previous.nextItemInFocusChain(true) === focused;
                const step = forward || previous.nextItemInFocusChain(false) === focused;
                const target = step ? list.stepTarget(previous, forward) : null;
                if (target && target !== focused) {
                    list.correction = target;
                    list.correctionForward = forward;
                    Qt.callLater(list.applyCorrection);
                    return;
                }
            }
            if (row)
                list.positionViewAtIndex(list.indexOfRow(row), ListView.Contain);
        }
    }
}
