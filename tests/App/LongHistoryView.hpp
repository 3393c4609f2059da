#pragma once

// What the real program's scrollback shows of a stored session of numbered prompts, as a person reads
// it, and the real keys pressed into it: shared by the window tests that scroll long sessions.
#include "App/AppModel.hpp"
#include "App/VisibleItems.hpp"

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <ctime>

namespace kestrune::testkit {

inline double guiCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

inline QString numberedPrompt(int round) {
    return QStringLiteral("Show me the figures, round %1").arg(round);
}

inline QQuickItem* scrollback(QQuickWindow& window) {
    return findItems(window.contentItem(), QStringLiteral("scrollbackList")).value(0);
}

// The prompts wholly in the scrollback's view, top to bottom, with where each stands in the view.
inline QList<QPair<QString, qreal>> promptsInView(QQuickWindow& window) {
    QQuickItem* list = scrollback(window);
    QList<QPair<QString, qreal>> shown;
    if (!list)
        return shown;
    for (QQuickItem* text : findItems(list, QStringLiteral("userText"))) {
        const QRectF at = list->mapRectFromItem(text, QRectF(0, 0, text->width(), text->height()));
        if (at.top() >= 0 && at.bottom() <= list->height())
            shown.append({text->property("text").toString(), at.top()});
    }
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return shown;
}

inline bool showsPrompt(QQuickWindow& window, const QString& text) {
    const auto shown = promptsInView(window);
    return std::any_of(shown.begin(), shown.end(), [&](const auto& each) { return each.first == text; });
}

// The number of earlier turns the top of the scrollback says there are; -1 while it says nothing.
inline int earlierTurnsSaid(QQuickWindow& window) {
    QQuickItem* label = findItem(window.contentItem(), QStringLiteral("earlierCardsLabel"));
    if (!label)
        return -1;
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^↑  ([0-9,]+) earlier turns? · Show$"))
            .match(label->property("text").toString());
    return said.hasMatch() ? said.captured(1).remove(QLatin1Char(',')).toInt() : -1;
}

// The earlier turns the shown copy of the session says it does not hold.
inline std::size_t earlierTurnsHeld(AppModel& model) {
    const std::optional<SessionSnapshot>& shown = model.activeSession()->snapshot();
    return shown ? shown->earlier.prompts : 0;
}

inline void pressKey(const char* key) {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

// Gives the window the X server's keyboard focus, as a click on its frame would.
inline void focusWindow(QQuickWindow& window) {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                  QString::number(window.winId())});
}

// A real click into the middle of the scrollback, which gives it the keys.
inline void clickInto(QQuickWindow& window, QQuickItem& list) {
    const QPointF middle = list.mapToScene(QPointF(list.width() / 2, list.height() / 2));
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--window"),
                       QString::number(window.winId()), QString::number(int(middle.x())),
                       QString::number(int(middle.y())), QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace kestrune::testkit
