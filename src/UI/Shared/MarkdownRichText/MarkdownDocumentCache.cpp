#include "UI/Shared/MarkdownRichText/MarkdownDocumentCache.hpp"

namespace kestrune {

MarkdownDocumentCache::MarkdownDocumentCache(std::size_t byteBudget, Make make)
    : budget_(byteBudget), make_(std::move(make)) {}

std::shared_ptr<MarkdownDocument> MarkdownDocumentCache::document(const std::string& owner,
                                                                  std::string source, bool streaming) {
    return use(owner, [&](MarkdownDocument& document) { document.setSource(std::move(source), streaming); });
}

std::shared_ptr<MarkdownDocument> MarkdownDocumentCache::output(const std::string& owner, std::string text) {
    return use(owner, [&](MarkdownDocument& document) { document.setOutput(std::move(text)); });
}

std::shared_ptr<MarkdownDocument>
MarkdownDocumentCache::use(const std::string& owner, const std::function<void(MarkdownDocument&)>& fill) {
    auto found = byOwner_.find(owner);
    if (found == byOwner_.end()) {
        entries_.push_front({owner, make_()});
        found = byOwner_.emplace(owner, entries_.begin()).first;
    } else {
        entries_.splice(entries_.begin(), entries_, found->second);
        bytes_ -= found->second->document->source().size();
    }
    std::shared_ptr<MarkdownDocument> document = found->second->document;
    fill(*document);
    bytes_ += document->source().size();
    trim();
    return document;
}

void MarkdownDocumentCache::trim() {
    // The document just asked for stays, whatever its size.
    while (bytes_ > budget_ && entries_.size() > 1) {
        const Entry& oldest = entries_.back();
        bytes_ -= oldest.document->source().size();
        byOwner_.erase(oldest.owner);
        entries_.pop_back();
    }
}

} // namespace kestrune
