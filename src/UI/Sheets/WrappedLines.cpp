/*
 * Finds where wrapped lines begin and publishes those near the view. A new document or layout runs
 * the full measure, which collects the top of each continuation line; a scroll or resize only
 * picks a range out of that list, so it costs two binary searches and a copy of the few tops
 * found.
 */
#include "WrappedLines.hpp"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace kestrune {

namespace {

// Marks this far beyond the view are made too, so a scroll of a line or two finds them there.
constexpr qreal slack = 60;

} // namespace

void WrappedLines::setDocument(QQuickTextDocument* document) {
    if (document_ == document) {
        return;
    }
    if (document_ && document_->textDocument()) {
        // The old layout must stop calling measure before the new one is connected.
        document_->textDocument()->documentLayout()->disconnect(this);
    }
    document_ = document;
    if (document_ && document_->textDocument()) {
        // A layout changes the document's size, or redraws what it moved without changing it.
        QAbstractTextDocumentLayout* layout = document_->textDocument()->documentLayout();
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &WrappedLines::measure);
        connect(layout, &QAbstractTextDocumentLayout::update, this, &WrappedLines::measure);
    }
    measure();
    emit documentChanged();
}

void WrappedLines::setViewTop(qreal top) {
    if (qFuzzyCompare(viewTop_, top)) {
        return;
    }
    viewTop_ = top;
    emit viewChanged();
    showInView();
}

void WrappedLines::setViewHeight(qreal height) {
    if (qFuzzyCompare(viewHeight_, height)) {
        return;
    }
    viewHeight_ = height;
    emit viewChanged();
    showInView();
}

void WrappedLines::measure() {
    all_.clear();
    if (const QTextDocument* text = document_ ? document_->textDocument() : nullptr) {
        const QAbstractTextDocumentLayout* layout = text->documentLayout();
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* lines = block.layout();
            const qreal blockTop = layout->blockBoundingRect(block).top();
            for (int i = 1; lines && i < lines->lineCount(); ++i) {
                all_.append(blockTop + lines->lineAt(i).y());
            }
        }
    }
    showInView();
}

void WrappedLines::showInView() {
    // The searches need all_ ascending. With the view at 500, 300 high, tops from 440 to 860 are
    // kept, both ends included.
    const auto first = std::lower_bound(all_.cbegin(), all_.cend(), viewTop_ - slack);
    const auto last = std::upper_bound(first, all_.cend(), viewTop_ + viewHeight_ + slack);
    QList<qreal> shown(first, last);
    // A scroll that brings the same lines into range emits nothing, so the marks are not rebuilt.
    if (shown != shown_) {
        shown_ = std::move(shown);
        emit topsChanged();
    }
}

} // namespace kestrune
