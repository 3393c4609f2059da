#pragma once

#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kestrune {

// The markdown documents of texts recently scrolled out of view, by owner (an answer, a tool card),
// so a view the list makes again gets its owner's document back with its blocks already parsed
// instead of drawing blank until a parse lands. A document belongs to one view at a time: a view
// takes it out of the cache and parks it again when it goes, so no view ever sees a document
// change because another view of the same text was made. Parked documents are kept within a count
// and a budget of their estimated memory (`MarkdownDocument::estimatedBytes`, taken as they are
// parked); the least recently parked go first. They are kept for what is shown now (a session's
// cards): once it is left, its documents go, parked or parked later, so no session left behind keeps
// the memory of its answers.
class MarkdownDocumentCache {
  public:
    using Make = std::function<std::shared_ptr<MarkdownDocument>()>;

    MarkdownDocumentCache(std::size_t byteBudget, std::size_t countBudget, Make make);

    // Main thread. The owner's parked document, taken out of the cache, or a new one; given `source`
    // and `streaming`.
    std::shared_ptr<MarkdownDocument> take(const std::string& owner, std::string source, bool streaming);
    // The owner's tool output (`MarkdownDocument::setOutput`), taken the same way.
    std::shared_ptr<MarkdownDocument> takeOutput(const std::string& owner, std::string text);
    // Main thread. Keeps a document no view shows any more for its owner's next view; an older
    // document parked for the same owner goes.
    void park(const std::string& owner, std::shared_ptr<MarkdownDocument> document);

    // Main thread. What is shown changes: the parked documents go, and those taken before are let go
    // when parked rather than kept.
    void leaveScope();

    // The parked documents' estimated memory.
    std::size_t bytes() const { return bytes_; }
    std::size_t count() const { return entries_.size(); }

  private:
    struct Entry {
        std::string owner;
        std::shared_ptr<MarkdownDocument> document;
        // Its estimate when parked: work landing later must not change what leaves the budget.
        std::size_t bytes = 0;
    };

    std::shared_ptr<MarkdownDocument> takeOrMake(const std::string& owner);
    void trim();
    void erase(std::list<Entry>::iterator entry);

    std::size_t byteBudget_;
    std::size_t countBudget_;
    Make make_;
    std::size_t bytes_ = 0;
    // Most recently parked first.
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> byOwner_;
    // The documents taken since the last `leaveScope` and not parked yet: only they are kept.
    std::unordered_set<const MarkdownDocument*> takenInScope_;
};

} // namespace kestrune
