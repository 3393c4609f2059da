#include "UI/Shared/MarkdownRichText/ProseText.hpp"

#include "RichText/RichInline.hpp"

namespace kestrune {

ProseText::ProseText(QObject* parent) : QObject(parent) {}

void ProseText::setDocument(QQuickTextDocument* document) {
    if (document == document_) {
        return;
    }
    document_ = document;
    fill(false);
    emit documentChanged();
}

void ProseText::setSource(const QString& source) {
    if (source == source_) {
        return;
    }
    source_ = source;
    fill(true);
    emit sourceChanged();
}

void ProseText::setLinkColour(const QColor& colour) {
    if (colour != style_.link) {
        style_.link = colour;
        fill(false);
        emit styleChanged();
    }
}

void ProseText::setCodeBackground(const QColor& colour) {
    if (colour != style_.codeBackground) {
        style_.codeBackground = colour;
        fill(false);
        emit styleChanged();
    }
}

void ProseText::fill(bool keepTail) {
    if (!document_) {
        return;
    }
    const std::string source = source_.toStdString();
    AttributedText now = TWRichInline::attributedText(source, source, TWRichInline::Cache{});
    fillProse(*document_->textDocument(), now, keepTail ? shown_ : AttributedText{}, style_);
    shown_ = std::move(now);
}

} // namespace kestrune
