#include "App/MainWindowFrame.hpp"

#include "Support/Defaults.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace kestrune {

WindowFrame MainWindowFrame::opening(const Defaults& defaults) {
    std::optional<WindowFrame> stored;
    if (const std::optional<Json> value = defaults.value(std::string(key))) {
        stored = WindowPlacement::fromJson(*value);
    }
    return WindowPlacement::opening(stored, preferredSize, availableScreens());
}

QVariantMap MainWindowFrame::windowProperties(const WindowFrame& frame) {
    QVariantMap properties{{QStringLiteral("x"), frame.geometry.x()},
                           {QStringLiteral("y"), frame.geometry.y()},
                           {QStringLiteral("width"), frame.geometry.width()},
                           {QStringLiteral("height"), frame.geometry.height()}};
    if (frame.maximized) {
        properties.insert(QStringLiteral("visibility"), QVariant::fromValue(QWindow::Maximized));
    }
    return properties;
}

std::vector<QRect> MainWindowFrame::availableScreens() {
    std::vector<QRect> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        screens.push_back(primary->availableGeometry());
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            screens.push_back(screen->availableGeometry());
        }
    }
    return screens;
}

MainWindowFrame::MainWindowFrame(QQuickWindow& window, Defaults& defaults)
    : QObject(&window), window_(&window),
      defaults_(defaults), frame_{window.geometry(), window.windowStates().testFlag(Qt::WindowMaximized)} {
    for (auto changed :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        connect(&window, changed, this, &MainWindowFrame::remember);
    }
    connect(&window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // A minimised window keeps the state it comes back to.
        if (state != Qt::WindowMinimized) {
            frame_.maximized = state == Qt::WindowMaximized || state == Qt::WindowFullScreen;
        }
        remember();
    });
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            store();
        }
    });
    window.installEventFilter(this);
}

// Only the normal state's geometry is kept: a maximised window opens maximised over it next time.
void MainWindowFrame::remember() {
    if (window_ && window_->isVisible() && window_->windowStates() == Qt::WindowNoState) {
        frame_.geometry = window_->geometry();
    }
}

void MainWindowFrame::store() {
    // A move the window system reports only after the window went still counts.
    if (window_ && window_->windowStates() == Qt::WindowNoState) {
        frame_.geometry = window_->geometry();
    }
    defaults_.set(std::string(key), WindowPlacement::toJson(frame_));
}

bool MainWindowFrame::eventFilter(QObject* watched, QEvent* event) {
    // The window manager frames the window after it maps it, at the first exposure or a little later
    // (a move or a resize follows): the first of these with a frame fits it.
    const QEvent::Type type = event->type();
    if (watched == window_ && !fitted_ && window_->isExposed() &&
        (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)) {
        fitDecorations();
    }
    return false;
}

// The window manager's title bar and borders are known only once the window shows: a window that
// fitted the screen without them may not with them, nor may its least size, which was the whole screen
// on a small one.
void MainWindowFrame::fitDecorations() {
    const QMargins decorations = window_->frameMargins();
    if (decorations.isNull()) {
        return;
    }
    fitted_ = true;
    if (QScreen* screen = window_->screen()) {
        window_->setMinimumSize(
            WindowPlacement::leastSize(window_->minimumSize(), screen->availableGeometry(), decorations));
    }
    if (window_->windowStates() != Qt::WindowNoState) {
        return;
    }
    const QRect fitted = WindowPlacement::opening(WindowFrame{window_->geometry(), false}, window_->size(),
                                                  availableScreens(), decorations)
                             .geometry;
    if (fitted != window_->geometry()) {
        window_->setGeometry(fitted);
    }
}

} // namespace kestrune
