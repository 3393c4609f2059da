#pragma once

// Clicks and keys for window tests: real ones through the X server when the test runs on xcb, as a
// hand gives them, else Qt's mouse and key events.
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace kestrune::testkit {

inline bool isX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// A click at `point` of the window, by the left button unless another is given.
inline void clickAt(QQuickWindow* window, QPointF point, Qt::MouseButton button = Qt::LeftButton) {
    if (isX11()) {
        const QPoint global = window->mapToGlobal(point.toPoint());
        const QString xButton = button == Qt::RightButton ? QStringLiteral("3") : QStringLiteral("1");
        QCOMPARE(
            QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(global.x()),
                                                          QString::number(global.y()), "click", xButton}),
            0);
        QTest::qWait(150);
    } else {
        QTest::mouseClick(window, button, {}, point.toPoint());
    }
}

// A click on the middle of `item`, by the left button unless another is given.
inline void clickOn(QQuickWindow* window, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
    clickAt(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)), button);
}

// A double click on the middle of `item`: both presses at one place, well within the double-click time.
inline void doubleClickOn(QQuickWindow* window, QQuickItem* item) {
    const QPointF point = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (isX11()) {
        const QPoint global = window->mapToGlobal(point.toPoint());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                    "click", "--repeat", "2", "--delay", "60", "1"}),
                 0);
        QTest::qWait(150);
    } else {
        QTest::mouseDClick(window, Qt::LeftButton, {}, point.toPoint());
    }
}

// Gives `window` the keyboard: no window manager runs under Xvfb to do it, so the X server is asked.
// True once the window is active.
inline bool giveKeyboard(QWindow* window) {
    if (isX11()) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {"windowfocus", "--sync", QString::number(window->winId())});
    } else {
        window->requestActivate();
    }
    return QTest::qWaitForWindowActive(window);
}

// One key by its X name ("Return", "space", "KP_Enter", "Up", "Down", "Escape"), to the window that
// has the keyboard.
inline void pressKey(QWindow* window, const QString& name) {
    static const QHash<QString, Qt::Key> qtKeys{
        {"space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"KP_Enter", Qt::Key_Enter}, {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},   {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab}};
    if (isX11()) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", name}), 0);
        QTest::qWait(150);
    } else {
        QVERIFY2(qtKeys.contains(name), qPrintable(name));
        QTest::keyClick(window, qtKeys.value(name));
    }
}

// Plain letters and digits typed into the window that has the keyboard.
inline void typeText(QWindow* window, const QString& text) {
    if (isX11()) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", text}), 0);
    } else {
        for (const QChar c : text) {
            QTest::keyClick(window, c.toLatin1());
        }
    }
}

} // namespace kestrune::testkit
