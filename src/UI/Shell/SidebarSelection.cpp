/*
 * Turns clicks, arrow-key steps and changes from outside into one set of selected session ids, and
 * opens a session when the user's choice calls for it. A new set goes through write(), which drops
 * an equal one, emits changed() and then has listSelectionChanged() decide whether the host must
 * open something. While applying_ is set that last step opens nothing, so a selection that follows
 * the shown session does not open it again. An emptied selection is refilled by a queued call
 * while a session is shown.
 */
#include "UI/Shell/SidebarSelection.hpp"

#include <QGuiApplication>

#include <algorithm>

namespace kestrune {

SidebarSelection::SidebarSelection(Host host, QObject* parent) : QObject(parent), host_(std::move(host)) {}

QStringList SidebarSelection::idList() const {
    QStringList list;
    for (const auto& id : ids_) {
        list.append(QString::fromStdString(id));
    }
    return list;
}

void SidebarSelection::click(const QString& id, Click how) {
    const std::string clicked = id.toStdString();
    std::set<std::string> next;
    switch (how) {
    case Replace:
        next = {clicked};
        anchor_ = clicked;
        break;
    case Toggle:
        next = ids_;
        // erase() returns how many ids it removed, so 0 means the row was not selected and is
        // added: toggling b turns {a, b} into {a}, and toggling it again brings it back.
        if (!next.erase(clicked)) {
            next.insert(clicked);
        }
        anchor_ = clicked;
        break;
    case Extend: {
        const auto listed = host_.listedIds();
        const auto from = std::find(listed.begin(), listed.end(), anchor_);
        const auto to = std::find(listed.begin(), listed.end(), clicked);
        // An anchor that is not in the list gives no range, so the click then acts like Replace
        // and sets a new anchor.
        if (from == listed.end() || to == listed.end()) {
            next = {clicked};
            anchor_ = clicked;
        } else {
            // With rows a, b, c, d, the anchor at c and a click on a, this takes a to c; the + 1
            // includes the later end. The anchor stays at c, so a Shift click on d next selects c
            // and d.
            next.insert(std::min(from, to), std::max(from, to) + 1);
        }
        break;
    }
    }
    // Set before write(), because listSelectionChanged() reads it there to choose among several
    // rows.
    lastClicked_ = clicked;
    write(std::move(next));
}

void SidebarSelection::clickWithKeyboardModifiers(const QString& id) {
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    click(id, held.testFlag(Qt::ControlModifier) ? Toggle
              : held.testFlag(Qt::ShiftModifier) ? Extend
                                                 : Replace);
}

void SidebarSelection::step(int offset) {
    const std::vector<std::string> listed = host_.listedIds();
    if (listed.empty() || offset == 0) {
        return;
    }
    auto from = std::find(listed.begin(), listed.end(), host_.shownSessionId());
    if (from == listed.end()) {
        from = std::find(listed.begin(), listed.end(), lastClicked_);
    }
    const auto last = static_cast<std::ptrdiff_t>(listed.size()) - 1;
    // With three rows `last` is 2: from index 2 an offset of 1 is clamped to 2, and with no known
    // row an offset of -1 picks 2.
    const std::ptrdiff_t to = from == listed.end()
                                  ? (offset > 0 ? 0 : last)
                                  : std::clamp<std::ptrdiff_t>((from - listed.begin()) + offset, 0, last);
    click(QString::fromStdString(listed[static_cast<std::size_t>(to)]), Replace);
}

void SidebarSelection::write(std::set<std::string> ids) {
    if (ids == ids_) {
        return;
    }
    ids_ = std::move(ids);
    emit changed();
    listSelectionChanged();
}

void SidebarSelection::setIds(std::set<std::string> ids) {
    write(std::move(ids));
}

void SidebarSelection::applyIds(std::set<std::string> ids) {
    // The flag covers just this call, which is enough because write() runs listSelectionChanged()
    // before it returns.
    applying_ = true;
    write(std::move(ids));
    applying_ = false;
}

void SidebarSelection::removeIds(const std::vector<std::string>& ids) {
    std::set<std::string> next = ids_;
    for (const auto& id : ids) {
        next.erase(id);
    }
    applyIds(std::move(next));
}

void SidebarSelection::listSelectionChanged() {
    const std::string shown = host_.shownSessionId();
    // Tested before applying_, so a selection emptied by the sidebar's own removals is refilled
    // too.
    if (ids_.empty()) {
        // A session is shown, so its row must stay selected.
        if (!shown.empty()) {
            scheduleSync();
        }
        return;
    }
    if (applying_) {
        return;
    }
    if (ids_.size() == 1) {
        if (*ids_.begin() != shown) {
            host_.openSession(*ids_.begin());
        }
        return;
    }
    if (ids_.contains(shown)) {
        return;
    }
    // Of several rows, the one the user clicked last.
    host_.openSession(ids_.contains(lastClicked_) ? lastClicked_ : *ids_.begin());
}

void SidebarSelection::syncFromShownSession() {
    const std::string shown = host_.shownSessionId();
    if (shown.empty() || ids_.size() >= 2) {
        return;
    }
    host_.revealShownSession();
    applyIds({shown});
}

void SidebarSelection::scheduleSync() {
    // With `this` as the context object, Qt drops the queued call if the selection is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this] { syncFromShownSession(); }, Qt::QueuedConnection);
}

void SidebarSelection::shownSessionChanged() {
    host_.revealShownSession();
    if (applying_ || ids_.size() >= 2) {
        return;
    }
    const std::string shown = host_.shownSessionId();
    applying_ = true;
    if (!shown.empty()) {
        write({shown});
    } else if (ids_.size() == 1) {
        write({});
    }
    applying_ = false;
}

void SidebarSelection::rowsChanged(const std::function<bool(const std::string&)>& remains) {
    std::set<std::string> kept;
    std::copy_if(ids_.begin(), ids_.end(), std::inserter(kept, kept.end()), remains);
    // `kept` is a subset of ids_, so equal sizes mean that no row went away.
    if (kept.size() != ids_.size()) {
        write(std::move(kept));
    }
    if (ids_.empty() && !host_.shownSessionId().empty()) {
        syncFromShownSession();
    }
}

void SidebarSelection::seedOnAppear() {
    host_.revealShownSession();
    const std::string shown = host_.shownSessionId();
    if (!shown.empty() && ids_.empty()) {
        // Needs no applying_ mark: the one id written is the shown one, for which
        // listSelectionChanged() opens nothing.
        write({shown});
    }
}

} // namespace kestrune
