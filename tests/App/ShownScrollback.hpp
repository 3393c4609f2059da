#pragma once

// What the real window's scrollback shows at one moment, for the tests that watch it open a session.
#include "App/VisibleItems.hpp"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>

namespace kestrune::testkit {

// What the scrollback shows at one moment: the first and last text lines wholly or partly in its
// view, and whether the note under a cut answer is in view.
struct ShownRange {
    QString first;
    QString last;
    bool noteInView = false;

    bool empty() const { return first.isEmpty() && !noteInView; }
    bool operator==(const ShownRange&) const = default;
};

inline bool inView(QQuickItem* item, const QRectF& view) {
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return item->isVisible() && item->opacity() > 0 && box.intersects(view) && box.height() > 0;
}

inline ShownRange shownRange(QQuickWindow& window) {
    ShownRange shown;
    QQuickItem* list = findItem(window.contentItem(), QStringLiteral("scrollbackList"));
    if (!list || list->opacity() == 0)
        return shown;
    const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    double top = 1e12;
    double bottom = -1e12;
    for (QQuickItem* prose : findItems(list, QStringLiteral("prose"))) {
        if (!inView(prose, view))
            continue;
        const auto* document = prose->property("textDocument").value<QQuickTextDocument*>();
        if (!document)
            continue;
        const QString text = document->textDocument()->toPlainText();
        const double y = prose->mapToScene(QPointF(0, 0)).y();
        if (y < top) {
            top = y;
            shown.first = text.section(QLatin1Char('\n'), 0, 0).left(24);
        }
        if (y > bottom) {
            bottom = y;
            shown.last = text.section(QLatin1Char('\n'), -1).left(24);
        }
    }
    for (QQuickItem* note : findItems(list, QStringLiteral("wholeTextNote")))
        shown.noteInView = shown.noteInView || inView(note, view);
    return shown;
}

} // namespace kestrune::testkit
