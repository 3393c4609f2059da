#include "EarlyKeyGuard.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace kestrune {

EarlyKeyGuard::EarlyKeyGuard(QObject* parent) : QObject(parent) {}

EarlyKeyGuard::~EarlyKeyGuard() {
    if (filtering_) {
        qApp->removeEventFilter(this);
    }
}

void EarlyKeyGuard::setWindow(QQuickWindow* window) {
    if (window_ == window) {
        return;
    }
    if (window_) {
        window_->disconnect(this);
    }
    window_ = window;
    if (window_) {
        connect(window_, &QWindow::visibleChanged, this, [this] {
            if (!settled_) {
                restart();
            }
        });
    }
    restart();
    emit windowChanged();
}

void EarlyKeyGuard::setShown(bool shown) {
    if (shown_ == shown) {
        return;
    }
    shown_ = shown;
    held_.clear();
    setSettled(false);
    restart();
    emit shownChanged();
}

void EarlyKeyGuard::setSettleMs(int settleMs) {
    if (settleMs_ == settleMs) {
        return;
    }
    settleMs_ = settleMs;
    if (!settled_) {
        restart();
    }
    emit settleMsChanged();
}

void EarlyKeyGuard::restart() {
    wait_.stop();
    disconnect(drawn_);
    const bool guarding = shown_ && window_;
    if (guarding != filtering_) {
        filtering_ = guarding;
        if (guarding) {
            qApp->installEventFilter(this);
        } else {
            qApp->removeEventFilter(this);
        }
    }
    if (guarding && !settled_ && window_->isVisible()) {
        startWhenDrawn();
    }
}

// On screen is once a frame with the prompt in it was drawn (a window out of view draws none), not
// when it was made: a window that took seconds to build it has keys queued for it that arrive at once.
void EarlyKeyGuard::startWhenDrawn() {
    drawn_ = connect(
        window_, &QQuickWindow::frameSwapped, this,
        [this] {
            disconnect(drawn_);
            wait_.start(settleMs_, this);
        },
        Qt::QueuedConnection);
    window_->update();
}

void EarlyKeyGuard::timerEvent(QTimerEvent* event) {
    if (event->timerId() != wait_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    wait_.stop();
    setSettled(true);
}

void EarlyKeyGuard::setSettled(bool settled) {
    if (settled_ != settled) {
        settled_ = settled;
        emit settledChanged();
    }
}

bool EarlyKeyGuard::meantForWindow(QObject* watched) const {
    if (watched == window_) {
        return true;
    }
    const auto* item = qobject_cast<QQuickItem*>(watched);
    return item && item->window() == window_;
}

bool EarlyKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) ||
        !meantForWindow(watched)) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (settled_ && !held_.contains(key)) {
        return false;
    }
    if (type == QEvent::KeyPress && !settled_) {
        held_.insert(key);
    } else if (type == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        held_.remove(key);
    }
    // An override taken here keeps a shortcut from firing; the key press that follows stops here.
    event->accept();
    return true;
}

} // namespace kestrune
