#include "UI/Shared/MarkdownRichText/ProseText.hpp"

namespace kestrune {

ProseText::ProseText(QObject* parent) : QObject(parent) {}

void ProseText::setDocument(QQuickTextDocument* document) {
    if (document == document_) {
        return;
    }
    document_ = document;
    if (document_) {
        // Read-only: an undo history would only keep every fill.
        document_->textDocument()->setUndoRedoEnabled(false);
    }
    fill(false);
    emit documentChanged();
}

void ProseText::setContent(const QVariant& content) {
    InlineContent next = content.value<InlineContent>();
    if (next == content_) {
        return;
    }
    content_ = std::move(next);
    fill(true);
    emit contentChanged();
}

void ProseText::setPiece(int piece) {
    if (piece != piece_) {
        piece_ = piece;
        fill(false);
        emit contentChanged();
    }
}

void ProseText::setLinkColour(const QColor& colour) {
    if (colour != style_.link) {
        style_.link = colour;
        fill(false);
        emit styleChanged();
    }
}

void ProseText::setLineSpacing(double spacing) {
    if (spacing != style_.lineSpacing) {
        style_.lineSpacing = spacing;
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
    AttributedText now;
    if (content_ && piece_ < 0) {
        now = content_->attributed;
    } else if (content_ && std::size_t(piece_) < content_->pieces.size()) {
        now = content_->pieceText(content_->pieces[std::size_t(piece_)]);
    }
    fillProse(*document_->textDocument(), now, keepTail ? shown_ : AttributedText{}, style_);
    shown_ = std::move(now);
}

} // namespace kestrune
