#pragma once

#include "App/Enums.hpp"
#include "RichText/AttributedText.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class Theme;

// The font and the colours of the code spans of a prose document, by the theme's scheme and the chat
// text size; none without a theme.
void styleCodeSpans(ProseStyle& style, const Theme* theme, Enums::DetailTextSize textSize);

// Fills a read-only TextEdit's document with a line of rich inline content (the whole line, or one
// prose piece of a flow) as character formats, code spans in their chip's font and colours:
// `ProseText { document: edit.textDocument; content: model.inlineContent; theme: Theme }`.
// Made from QML, it fills once all its properties are set, not once per property.
class ProseText : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    // The piece of a flow to show; -1 for the whole line.
    Q_PROPERTY(int piece READ piece WRITE setPiece NOTIFY contentChanged)
    Q_PROPERTY(QColor linkColour READ linkColour WRITE setLinkColour NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY styleChanged)
    // Extra points between wrapped lines.
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY styleChanged)
    // The scheme of the code spans' colours, and the chat text size of their font.
    Q_PROPERTY(kestrune::Theme* theme READ theme WRITE setTheme NOTIFY styleChanged)
    Q_PROPERTY(kestrune::Enums::DetailTextSize textSize READ textSize WRITE setTextSize NOTIFY styleChanged)
    // Whether the shown text holds a code span.
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY hasCodeChanged)
    // Whether the shown text breaks anywhere rather than at word boundaries (`holdsUnbrokenRun`): the
    // document is set so before it is filled, and the text's own wrap mode is to follow.
    Q_PROPERTY(bool breaksAnywhere READ breaksAnywhere NOTIFY breaksAnywhereChanged)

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
    Theme* theme() const { return theme_; }
    void setTheme(Theme* theme);
    Enums::DetailTextSize textSize() const { return textSize_; }
    void setTextSize(Enums::DetailTextSize textSize);
    bool hasCode() const { return hasCode_; }
    bool breaksAnywhere() const { return breaksAnywhere_; }

    // The whole text of the code span at a position of the document; empty elsewhere.
    Q_INVOKABLE QString codeAt(int position) const;

    void classBegin() override { building_ = true; }
    void componentComplete() override;

  signals:
    void documentChanged();
    void contentChanged();
    void styleChanged();
    void hasCodeChanged();
    void breaksAnywhereChanged();

  private:
    // `keepTail`: whether a text that extends the shown one may be appended instead of refilled.
    void fill(bool keepTail);
    void restyleCode();

    QPointer<QQuickTextDocument> document_;
    InlineContent content_;
    int piece_ = -1;
    ProseStyle style_;
    QPointer<Theme> theme_;
    Enums::DetailTextSize textSize_ = Enums::DetailTextSize::Medium;
    AttributedText shown_;
    bool hasCode_ = false;
    bool breaksAnywhere_ = false;
    bool codeLooksStale_ = true;
    bool building_ = false;
};

} // namespace kestrune
