#pragma once

#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace kestrune {

// The markdown documents of the texts on screen and recently scrolled past, by owner (an answer, a
// tool card), within a byte budget: the least recently used documents go first once their sources
// together pass it. A view the list re-creates gets its owner's document back with its blocks
// already parsed, instead of drawing blank until a parse lands.
class MarkdownDocumentCache {
  public:
    using Make = std::function<std::shared_ptr<MarkdownDocument>()>;

    MarkdownDocumentCache(std::size_t byteBudget, Make make);

    // Main thread. The owner's document, given `source` and `streaming`; a view holding it keeps it
    // alive even after the cache let it go.
    std::shared_ptr<MarkdownDocument> document(const std::string& owner, std::string source, bool streaming);
    // The owner's tool output (`MarkdownDocument::setOutput`), cached the same way.
    std::shared_ptr<MarkdownDocument> output(const std::string& owner, std::string text);
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        std::string owner;
        std::shared_ptr<MarkdownDocument> document;
    };

    // The owner's document, most recently used now, after `fill` gave it its text.
    std::shared_ptr<MarkdownDocument> use(const std::string& owner,
                                          const std::function<void(MarkdownDocument&)>& fill);
    void trim();

    std::size_t budget_;
    Make make_;
    std::size_t bytes_ = 0;
    // Most recently used first.
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> byOwner_;
};

} // namespace kestrune
