/*
 * Keeps one parsed document in step with an owner, a text and a streaming flag. Changed inputs are
 * stored and announced at once, then gathered into a single queued refresh. That refresh either
 * feeds the text to the document already held or, for another owner, parks it in the shared cache
 * and takes the new owner's. While an entry is attached it supplies the text and the flag.
 */
#include "UI/Session/ScrollbackCards/CardMarkdown.hpp"

#include "UI/Session/ScrollbackCards/CardDocuments.hpp"
#include "UI/Session/ScrollbackCards/CardEntry.hpp"

#include <QQmlContext>
#include <QQmlEngine>

namespace kestrune {

CardMarkdown::CardMarkdown(QObject* parent) : QObject(parent) {}

CardMarkdown::~CardMarkdown() {
    park();
}

void CardMarkdown::componentComplete() {
    complete_ = true;
    documents_ = CardDocuments::of(this);
    refresh();
}

void CardMarkdown::setOwner(const QString& owner) {
    if (owner == owner_)
        return;
    owner_ = owner;
    queueRefresh();
}

void CardMarkdown::setSource(const QString& source) {
    if (!entry_)
        assignSource(source);
}

void CardMarkdown::assignSource(const QString& source) {
    if (source == source_)
        return;
    source_ = source;
    queueRefresh();
}

void CardMarkdown::setStreaming(bool streaming) {
    if (!entry_)
        assignStreaming(streaming);
}

void CardMarkdown::assignStreaming(bool streaming) {
    if (streaming == streaming_)
        return;
    streaming_ = streaming;
    queueRefresh();
}

void CardMarkdown::setEntry(CardEntry* entry) {
    if (entry == entry_)
        return;
    // The old entry must stop feeding this card before the new one is read. Clearing the entry
    // keeps the last text and lets the source and streaming setters work again.
    disconnect(entryConnection_);
    entry_ = entry;
    if (entry_) {
        entryConnection_ = connect(entry_, &CardEntry::inputChanged, this, &CardMarkdown::readEntry);
        readEntry();
    }
    emit entryChanged();
}

void CardMarkdown::readEntry() {
    assignSource(entry_->body());
    assignStreaming(entry_->isStreaming());
}

void CardMarkdown::queueRefresh() {
    emit inputChanged();
    // A write before completion is only stored, since componentComplete refreshes by itself. When
    // readEntry changes both text and flag, the second call stops here and one refresh serves
    // both.
    if (!complete_ || refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so an input changed during the refresh can queue another.
            refreshQueued_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void CardMarkdown::refresh() {
    // A card the list let go reads no row any more (its owner reads empty): it keeps what it shows
    // until it is taken down, and its bindings are not woken.
    const QQmlContext* context = qmlContext(this);
    if (!complete_ || !documents_ || owner_.isEmpty() || !context || !context->isValid())
        return;
    std::string owner = owner_.toStdString();
    // With the same owner the document object stays, so documentChanged is not emitted.
    if (document_ && owner == documentOwner_) {
        document_->setSource(source_.toStdString(), streaming_);
        return;
    }
    park();
    document_ = documents_->take(owner, source_.toStdString(), streaming_);
    documentOwner_ = std::move(owner);
    // The engine must not take a document the cache may keep after this card.
    QQmlEngine::setObjectOwnership(document_.get(), QQmlEngine::CppOwnership);
    emit documentChanged();
}

void CardMarkdown::park() {
    if (document_ && documents_) {
        // Filed under the owner it was taken for: owner_ may already name the next text.
        documents_->park(documentOwner_, std::move(document_));
    }
    document_.reset();
}

} // namespace kestrune
