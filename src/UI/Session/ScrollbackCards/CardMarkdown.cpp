#include "UI/Session/ScrollbackCards/CardMarkdown.hpp"

#include "UI/Session/ScrollbackCards/CardDocuments.hpp"

#include <QQmlEngine>

namespace kestrune {

CardMarkdown::CardMarkdown(QObject* parent) : QObject(parent) {}

CardMarkdown::~CardMarkdown() = default;

void CardMarkdown::componentComplete() {
    complete_ = true;
    if (QQmlEngine* engine = qmlEngine(this))
        documents_ = CardDocuments::of(engine);
    refresh();
}

void CardMarkdown::setOwner(const QString& owner) {
    if (owner == owner_)
        return;
    owner_ = owner;
    emit inputChanged();
    refresh();
}

void CardMarkdown::setSource(const QString& source) {
    if (source == source_)
        return;
    source_ = source;
    emit inputChanged();
    refresh();
}

void CardMarkdown::setStreaming(bool streaming) {
    if (streaming == streaming_)
        return;
    streaming_ = streaming;
    emit inputChanged();
    refresh();
}

void CardMarkdown::refresh() {
    if (!complete_ || !documents_)
        return;
    std::shared_ptr<MarkdownDocument> next =
        documents_->document(owner_.toStdString(), source_.toStdString(), streaming_);
    if (next == document_)
        return;
    document_ = std::move(next);
    // The engine must not take a document the cache shares.
    QQmlEngine::setObjectOwnership(document_.get(), QQmlEngine::CppOwnership);
    emit documentChanged();
}

} // namespace kestrune
