/*
 * Gathers screen, geometry and frame margins from Qt windows and leaves the arithmetic to
 * WindowPlacement. Arguments arrive as plain QObjects, and a failed cast counts as no window or
 * screen.
 */
#include "App/WindowFit.hpp"

#include "App/MainWindowFrame.hpp"

#include <QScreen>
#include <QWindow>

namespace kestrune {

void WindowFit::placeOver(QObject* window, QObject* owner) {
    auto* placed = qobject_cast<QWindow*>(window);
    auto* over = qobject_cast<QWindow*>(owner);
    if (!placed || !over) {
        return;
    }
    // The margins are those of the owner's frame, while the size is the placed window's own.
    placed->setGeometry(WindowPlacement::over(placed->size(), over->geometry(),
                                              MainWindowFrame::availableScreens(), over->frameMargins()));
}

QSize WindowFit::leastSize(int width, int height, QObject* screen, QObject* window) {
    const QSize wanted(width, height);
    auto* placed = qobject_cast<QWindow*>(window);
    // The window's own screen: what QML hands over as its screen is not always a QScreen.
    QScreen* on = placed && placed->screen() ? placed->screen() : qobject_cast<QScreen*>(screen);
    // With no screen to measure against, the wanted size is returned unchanged.
    if (!on) {
        return wanted;
    }
    return WindowPlacement::leastSize(wanted, on->availableGeometry(),
                                      placed ? placed->frameMargins() : QMargins());
}

} // namespace kestrune
