#pragma once

#include "RichText/AttributedText.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Fills a read-only TextEdit's document with one run of inline markdown, converted by the rich
// text engine into character formats: `ProseText { document: edit.textDocument; source: ... }`.
class ProseText : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor linkColour READ linkColour WRITE setLinkColour NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY styleChanged)

  public:
    explicit ProseText(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QString source() const { return source_; }
    void setSource(const QString& source);
    QColor linkColour() const { return style_.link; }
    void setLinkColour(const QColor& colour);
    QColor codeBackground() const { return style_.codeBackground; }
    void setCodeBackground(const QColor& colour);

  signals:
    void documentChanged();
    void sourceChanged();
    void styleChanged();

  private:
    // `keepTail`: whether a text that extends the shown one may be appended instead of refilled.
    void fill(bool keepTail);

    QPointer<QQuickTextDocument> document_;
    QString source_;
    ProseStyle style_;
    AttributedText shown_;
};

} // namespace kestrune
