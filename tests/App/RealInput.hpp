#pragma once

// Clicks for window tests: real ones through the X server when the test runs on xcb, as a hand
// gives them, else Qt's mouse events.
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace kestrune::testkit {

inline bool isX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// A left click at `point` of the window.
inline void clickAt(QQuickWindow* window, QPointF point) {
    if (isX11()) {
        const QPoint global = window->mapToGlobal(point.toPoint());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(global.x()),
                                                               QString::number(global.y()), "click", "1"}),
                 0);
        QTest::qWait(150);
    } else {
        QTest::mouseClick(window, Qt::LeftButton, {}, point.toPoint());
    }
}

// A left click on the middle of `item`.
inline void clickOn(QQuickWindow* window, QQuickItem* item) {
    clickAt(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

} // namespace kestrune::testkit
