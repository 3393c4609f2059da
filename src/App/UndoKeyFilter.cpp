/*
 * Watches events application-wide and picks out Ctrl+Z when it is bound for one window or an item
 * in it. Both the shortcut override and the key press are swallowed there, but the signal goes out
 * only for the press delivered to the window object itself. Until setWindow has given it a window,
 * nothing matches.
 */
#include "App/UndoKeyFilter.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace kestrune {

namespace {

bool isUndoKey(const QKeyEvent& event) {
    // With the keypad flag masked out the modifiers must equal Control exactly, so Ctrl+Shift+Z
    // passes through.
    return event.key() == Qt::Key_Z && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

UndoKeyFilter::UndoKeyFilter(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

UndoKeyFilter::~UndoKeyFilter() {
    // The application object may be gone before this filter, and instance() is then null.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

void UndoKeyFilter::setWindow(QObject* object) {
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (window_ != window) {
        window_ = window;
        emit windowChanged();
    }
}

bool UndoKeyFilter::belongsToWindow(QObject* object) const {
    if (!window_) {
        return false;
    }
    if (object == window_) {
        return true;
    }
    const auto* item = qobject_cast<QQuickItem*>(object);
    return item && item->window() == window_;
}

// The override goes to the focused item; accepting it turns the press into a plain key event, which
// reaches the window before any item.
bool UndoKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) {
        return false;
    }
    if (!isUndoKey(*static_cast<QKeyEvent*>(event)) || !belongsToWindow(watched)) {
        return false;
    }
    event->accept();
    if (type == QEvent::KeyPress && watched == window_) {
        emit undoRequested();
    }
    return true;
}

} // namespace kestrune
