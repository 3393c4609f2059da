#pragma once

// The real main window over the app model the test made, shown and exposed.
#include "App/KestruneApp.hpp"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

namespace kestrune::testkit {

// Null when the window could not be shown.
inline QQuickWindow* showMainWindow(QQmlApplicationEngine& engine) {
    loadMainWindow(engine);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return nullptr;
    }
    window->show();
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

} // namespace kestrune::testkit
