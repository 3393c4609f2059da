#pragma once

#include "RichText/AttributedText.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Fills a read-only TextEdit's document with a line of rich inline content (the whole line, or one
// prose piece of a flow) as character formats:
// `ProseText { document: edit.textDocument; content: model.inlineContent }`.
class ProseText : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    // The piece of a flow to show; -1 for the whole line.
    Q_PROPERTY(int piece READ piece WRITE setPiece NOTIFY contentChanged)
    Q_PROPERTY(QColor linkColour READ linkColour WRITE setLinkColour NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY styleChanged)
    // Extra points between wrapped lines.
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY styleChanged)

  public:
    explicit ProseText(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QVariant content() const { return QVariant::fromValue(content_); }
    void setContent(const QVariant& content);
    int piece() const { return piece_; }
    void setPiece(int piece);
    QColor linkColour() const { return style_.link; }
    void setLinkColour(const QColor& colour);
    QColor codeBackground() const { return style_.codeBackground; }
    void setCodeBackground(const QColor& colour);
    double lineSpacing() const { return style_.lineSpacing; }
    void setLineSpacing(double spacing);

  signals:
    void documentChanged();
    void contentChanged();
    void styleChanged();

  private:
    // `keepTail`: whether a text that extends the shown one may be appended instead of refilled.
    void fill(bool keepTail);

    QPointer<QQuickTextDocument> document_;
    InlineContent content_;
    int piece_ = -1;
    ProseStyle style_;
    AttributedText shown_;
};

} // namespace kestrune
