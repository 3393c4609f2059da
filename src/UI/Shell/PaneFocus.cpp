#include "PaneFocus.hpp"

#include <QQuickWindow>

#include <array>

namespace kestrune {

namespace {

struct Pane {
    // The pane, and the item in it that takes the keyboard (empty: its first control).
    const char* name;
    const char* entry;
};

// In the order of `PaneFocus::Pane`.
constexpr std::array panes{
    Pane{"dashboardSidebar", "sessionList"},
    Pane{"sessionScreen", "scrollbackList"},
    Pane{"shownComposer", "kestrune.composer.message"},
    Pane{"inspectorPane", ""},
};

bool shows(const QQuickItem* item) {
    return item != nullptr && item->isVisible() && item->isEnabled() && item->width() > 0 &&
           item->height() > 0;
}

// The item of the pane that takes the keyboard, or null while the pane does not show.
QQuickItem* entryOf(QQuickItem* root, const Pane& pane) {
    auto* item = root->findChild<QQuickItem*>(QLatin1String(pane.name));
    if (!shows(item)) {
        return nullptr;
    }
    if (*pane.entry != '\0') {
        auto* entry = item->findChild<QQuickItem*>(QLatin1String(pane.entry));
        return shows(entry) ? entry : nullptr;
    }
    QQuickItem* first = item->nextItemInFocusChain(true);
    return first != nullptr && item->isAncestorOf(first) ? first : nullptr;
}

} // namespace

void PaneFocus::setRoot(QQuickItem* root) {
    if (root_ != root) {
        root_ = root;
        emit rootChanged();
    }
}

bool PaneFocus::enter(Pane pane) {
    QQuickItem* entry = root_ ? entryOf(root_, panes.at(pane)) : nullptr;
    if (entry != nullptr) {
        entry->forceActiveFocus(Qt::TabFocusReason);
    }
    return entry != nullptr;
}

bool PaneFocus::step(bool forward) {
    if (!root_ || root_->window() == nullptr) {
        return false;
    }
    const QQuickItem* focused = root_->window()->activeFocusItem();
    const int count = static_cast<int>(panes.size());
    // Outside every pane the walk starts just before the first (just after the last going back).
    int current = forward ? -1 : count;
    for (int i = 0; i < count; ++i) {
        auto* pane = root_->findChild<QQuickItem*>(QLatin1String(panes[i].name));
        if (focused != nullptr && pane != nullptr && (pane == focused || pane->isAncestorOf(focused))) {
            current = i;
            break;
        }
    }
    for (int offset = 1; offset <= count; ++offset) {
        const int at = ((current + (forward ? offset : -offset)) % count + count) % count;
        if (QQuickItem* entry = entryOf(root_, panes[at])) {
            entry->forceActiveFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace kestrune
