#pragma once

#include "UI/Shared/MarkdownRichText/CodeColouring.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace kestrune {

class Theme;

// Fills a read-only TextEdit's document with a code block's body: colour runs become character
// formats, linked addresses anchors; `CodeText { document: edit.textDocument; body: model.body }`.
class CodeText : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariant body READ body WRITE setBody NOTIFY bodyChanged)
    Q_PROPERTY(kestrune::Theme* theme READ theme WRITE setTheme NOTIFY themeChanged)

  public:
    explicit CodeText(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QVariant body() const { return QVariant::fromValue(body_); }
    void setBody(const QVariant& body);
    Theme* theme() const { return theme_; }
    void setTheme(Theme* theme);

  signals:
    void documentChanged();
    void bodyChanged();
    void themeChanged();

  private:
    void fill();

    QPointer<QQuickTextDocument> document_;
    CodeBody body_;
    QPointer<Theme> theme_;
};

// Writes `body` into `document` (the theme resolves the colours).
void fillCode(QTextDocument& document, const CodeBody& body, const Theme& theme);

} // namespace kestrune
