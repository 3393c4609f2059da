#include "App/ReturnPressesButtons.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {

namespace {

bool isPlainReturn(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A check box, switch, option row or tab: as in the desktop's dialogs, Return there stays the
// default answer's, Space alone toggles or shows it. Told by `checkable` or by the role it gives
// assistive tools. A menu's item is none, checkable or not: Return chooses it, as in every menu.
bool isChoice(const QQuickItem& item) {
    if (item.inherits("QQuickMenuItem")) {
        return false;
    }
    if (item.property("checkable").toBool()) {
        return true;
    }
    for (const QObject* child : item.children()) {
        if (child->inherits("QQuickAccessibleAttached")) {
            const int role = child->property("role").toInt();
            return role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
                   role == QAccessible::PageTab;
        }
    }
    return false;
}

// Whether the item answers Space by pressing itself: a button that is no choice, or a combo box whose
// list is shut (an open one takes Return for its highlighted entry).
bool pressesOnSpace(const QQuickItem* item) {
    if (item == nullptr || !item->isEnabled()) {
        return false;
    }
    if (item->inherits("QQuickAbstractButton")) {
        return !isChoice(*item);
    }
    if (item->inherits("QQuickComboBox")) {
        const auto* popup = item->property("popup").value<QObject*>();
        return popup == nullptr || !popup->property("visible").toBool();
    }
    return false;
}

} // namespace

// A key reaches the window before any of its items: there it goes on as Space, press and release
// alike, so the button's own handling (its pressed look, auto-repeat, the click on release) runs.
bool ReturnPressesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (window == nullptr || !isPlainReturn(*key) || !pressesOnSpace(window->activeFocusItem())) {
        return false;
    }
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat(),
                    key->count());
    QCoreApplication::sendEvent(window, &space);
    return true;
}

} // namespace kestrune
