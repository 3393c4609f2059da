#pragma once

// Whether a control the keyboard reaches shows it: what the window draws round the control before
// and after the focus moves to it.
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

namespace kestrune::testkit {

// The pixels of `ringed` (the control itself unless named) and a margin round it that change by 40
// or more in a channel when Tab's focus moves from `elsewhere` to `control`. A ring round it changes
// at least a line of pixels along two of its sides: its width and height together. With `outside`,
// only those beyond the control's own bounds count: on a filled button a ring drawn on the fill is
// lost in it, one that stands off it reads against what is round it.
inline int focusChangedPixels(QQuickWindow* window, QQuickItem* control, QQuickItem* elsewhere,
                              QQuickItem* ringed = nullptr, bool outside = false) {
    ringed = ringed ? ringed : control;
    const QRect area =
        ringed->mapRectToScene(QRectF(-5, -5, ringed->width() + 10, ringed->height() + 10)).toAlignedRect();
    elsewhere->forceActiveFocus();
    QTest::qWait(100);
    const QImage before = window->grabWindow().copy(area);
    control->forceActiveFocus(Qt::TabFocusReason);
    QTest::qWait(100);
    const QImage after = window->grabWindow().copy(area);
    int changed = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QColor was = before.pixelColor(x, y);
            const QColor is = after.pixelColor(x, y);
            const int difference =
                std::max({std::abs(was.red() - is.red()), std::abs(was.green() - is.green()),
                          std::abs(was.blue() - is.blue())});
            const bool beyond = x < 5 || y < 5 || x >= area.width() - 5 || y >= area.height() - 5;
            changed += difference >= 40 && (beyond || !outside) ? 1 : 0;
        }
    }
    return changed;
}

} // namespace kestrune::testkit
