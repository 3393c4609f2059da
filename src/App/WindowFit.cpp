#include "App/WindowFit.hpp"

#include "App/MainWindowFrame.hpp"

#include <QWindow>

namespace kestrune {

void WindowFit::placeOver(QObject* window, QObject* owner) {
    auto* placed = qobject_cast<QWindow*>(window);
    auto* over = qobject_cast<QWindow*>(owner);
    if (!placed || !over) {
        return;
    }
    placed->setGeometry(WindowPlacement::over(placed->size(), over->geometry(),
                                              MainWindowFrame::availableScreens(), over->frameMargins()));
}

} // namespace kestrune
