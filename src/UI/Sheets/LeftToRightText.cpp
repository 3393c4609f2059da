#include "LeftToRightText.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kestrune {

void LeftToRightText::setDocument(QQuickTextDocument* document) {
    if (document_ == document) {
        return;
    }
    if (document_ && document_->textDocument()) {
        document_->textDocument()->disconnect(this);
    }
    document_ = document;
    if (document_ && document_->textDocument()) {
        connect(document_->textDocument(), &QTextDocument::contentsChanged, this,
                &LeftToRightText::layOutFromTheLeft);
        layOutFromTheLeft();
    }
    emit documentChanged();
}

void LeftToRightText::layOutFromTheLeft() {
    QTextDocument* text = document_ ? document_->textDocument() : nullptr;
    // Setting a block's direction changes the document's contents too.
    if (!text || applying_) {
        return;
    }
    applying_ = true;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().layoutDirection() != Qt::LeftToRight) {
            QTextBlockFormat format;
            format.setLayoutDirection(Qt::LeftToRight);
            QTextCursor(block).mergeBlockFormat(format);
        }
    }
    applying_ = false;
}

} // namespace kestrune
