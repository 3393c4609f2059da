/*
 * Keeps parked markdown documents by owner, so a later take gets the same document back, rows
 * included, and only updates its text. Taking removes the entry; parking puts it at the front of
 * the list, and trimming drops from the back. The list, the owner index and the byte total must
 * change together.
 */
#include "UI/Shared/MarkdownRichText/MarkdownDocumentCache.hpp"

namespace kestrune {

MarkdownDocumentCache::MarkdownDocumentCache(std::size_t byteBudget, std::size_t countBudget, Make make)
    : byteBudget_(byteBudget), countBudget_(countBudget), make_(std::move(make)) {}

std::shared_ptr<MarkdownDocument> MarkdownDocumentCache::take(const std::string& owner, std::string source,
                                                              bool streaming) {
    std::shared_ptr<MarkdownDocument> document = takeOrMake(owner);
    document->setSource(std::move(source), streaming);
    return document;
}

std::shared_ptr<MarkdownDocument> MarkdownDocumentCache::takeOutput(const std::string& owner,
                                                                    std::string text) {
    std::shared_ptr<MarkdownDocument> document = takeOrMake(owner);
    document->setOutput(std::move(text));
    return document;
}

std::shared_ptr<MarkdownDocument> MarkdownDocumentCache::takeOrMake(const std::string& owner) {
    std::shared_ptr<MarkdownDocument> document;
    if (const auto found = byOwner_.find(owner); found != byOwner_.end()) {
        document = std::move(found->second->document);
        erase(found->second);
    } else {
        document = make_();
    }
    takenInScope_.insert(document.get());
    return document;
}

void MarkdownDocumentCache::park(const std::string& owner, std::shared_ptr<MarkdownDocument> document) {
    // Erasing the mark set by takeOrMake() lets a take be parked once; after leaveScope() the mark
    // is gone and the document is not kept.
    if (!document || takenInScope_.erase(document.get()) == 0) {
        return;
    }
    if (const auto found = byOwner_.find(owner); found != byOwner_.end()) {
        erase(found->second);
    }
    // Measured once and stored, because erase() must subtract the same figure after the document
    // has been moved out.
    const std::size_t bytes = document->estimatedBytes();
    bytes_ += bytes;
    entries_.push_front({owner, std::move(document), bytes});
    byOwner_.emplace(owner, entries_.begin());
    trim();
}

void MarkdownDocumentCache::leaveScope() {
    takenInScope_.clear();
    entries_.clear();
    byOwner_.clear();
    bytes_ = 0;
}

void MarkdownDocumentCache::trim() {
    // With a budget of 100 bytes, parking 60 then 50 drops the 60; a document of 120 drops itself
    // too.
    while (!entries_.empty() && (bytes_ > byteBudget_ || entries_.size() > countBudget_)) {
        erase(std::prev(entries_.end()));
    }
}

// The iterator is a copy, so it outlives its index entry; the list node goes last because it holds
// the owner key.
void MarkdownDocumentCache::erase(std::list<Entry>::iterator entry) {
    bytes_ -= entry->bytes;
    byOwner_.erase(entry->owner);
    entries_.erase(entry);
}

} // namespace kestrune
