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
    if (!moment.isValid())
        return {};
    return QLocale().toString(moment.toLocalTime().time(), QLocale::ShortFormat);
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
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

} // namespace kestrune
