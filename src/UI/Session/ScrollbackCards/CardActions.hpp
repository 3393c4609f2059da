#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What the cards do beyond their rows' words: the clipboard, the locale's time of day, the reasoning
// shown, what a tool's output is (one document or address), and font weights.
class CardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    // Clears the clipboard, then puts `text` on it as plain text (an empty text too).
    Q_INVOKABLE static void copyText(const QString& text);
    // The local time of day of `moment` in the locale's short time format, after its short date when
    // `moment` is not today (as of `now`).
    Q_INVOKABLE static QString shortTime(const QDateTime& moment);
    static QString shortTimeAsOf(const QDateTime& moment, const QDateTime& now);
    // Reasoning as it is shown: without the tags some models wrap around it.
    Q_INVOKABLE static QString reasoningText(const QString& source);
    // The address of the one previewable document a tool card's output names, for its document card;
    // empty for any other output. `body` is the card's, arguments and all: only its output counts.
    Q_INVOKABLE static QString toolOutputDocument(const QString& body);
    // The one path or address a tool card's output is, when it is no previewable document: the text
    // of the card that opens it. Empty for any other output.
    Q_INVOKABLE static QString toolOutputLink(const QString& body);
    // `font` in another weight (a `Font.Weight`), for the cards' semibold and bold words.
    Q_INVOKABLE static QFont weighted(QFont font, int weight);
};

} // namespace kestrune
