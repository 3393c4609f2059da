/*
 * Static helpers that the cards call from QML and that keep no state of their own. Text for the
 * shared scrollback and rich text functions is converted to UTF-8 and the result back to a Qt
 * string. The two tool output helpers put the same question to the same output and differ in the
 * kind of answer they accept.
 */
#include "UI/Session/ScrollbackCards/CardActions.hpp"

#include "Engine/Scrollback/Scrollback.hpp"
#include "RichText/CodeBlock.hpp"
#include "RichText/ReasoningText.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

namespace kestrune {

void CardActions::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString CardActions::shortTime(const QDateTime& moment) {
    return shortTimeAsOf(moment, QDateTime::currentDateTime());
}

QString CardActions::shortTimeAsOf(const QDateTime& moment, const QDateTime& now) {
    if (!moment.isValid())
        return {};
    // Dates are compared in local time: 23:30 UTC already belongs to the next day in a zone two
    // hours ahead.
    const QDateTime local = moment.toLocalTime();
    const QLocale locale;
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // A time alone reads as today's: a prompt from another day says which.
    if (local.date() == now.toLocalTime().date())
        return time;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

QString CardActions::toolOutputDocument(const QString& body) {
    const CodeBlockChoice choice = codeBlockChoice(toolCardOutput(body.toStdString()));
    if (choice.kind != CodeBlockChoice::Kind::documentCard || !choice.url) {
        return {};
    }
    return QString::fromStdString(choice.url->absoluteString);
}

QString CardActions::toolOutputLink(const QString& body) {
    const CodeBlockChoice choice = codeBlockChoice(toolCardOutput(body.toStdString()));
    if (choice.kind != CodeBlockChoice::Kind::linkCard) {
        return {};
    }
    return QString::fromStdString(choice.title);
}

QString CardActions::reasoningText(const QString& source) {
    return QString::fromStdString(reasoningDisplayText(source.toStdString()));
}

QFont CardActions::weighted(QFont font, int weight) {
    // The number is cast and not mapped, so it has to be on QFont's own scale, where 400 is normal
    // and 700 is bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

} // namespace kestrune
