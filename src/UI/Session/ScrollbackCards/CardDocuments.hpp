#pragma once

#include "App/AppFlow.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocumentCache.hpp"

#include <memory>

class QObject;

namespace kestrune {

// The markdown documents of one QML engine's cards: they parse and colour on the program's
// workers, post back to the GUI thread, and time their copy buttons on its clock; the documents of
// cards scrolled out of view wait in a bounded cache for their card's return. A card holds it as
// long as it holds a document made here.
class CardDocuments {
  public:
    // The documents of the engine showing `qmlObject`, made on first use; the engine keeps them
    // until it goes. Null for an object without an engine.
    static std::shared_ptr<CardDocuments> of(const QObject* qmlObject);

    CardDocuments(AppExecutors executors, std::shared_ptr<Clock> clock);
    ~CardDocuments();
    CardDocuments(const CardDocuments&) = delete;
    CardDocuments& operator=(const CardDocuments&) = delete;

    // Main thread. See `MarkdownDocumentCache`.
    std::shared_ptr<MarkdownDocument> take(const std::string& owner, std::string source, bool streaming);
    void park(const std::string& owner, std::shared_ptr<MarkdownDocument> document);
    // Main thread. Another session is shown: the documents of the one left go (`leaveScope`).
    void leaveSession();
    // The parked documents' estimated memory.
    std::size_t parkedBytes() const;

  private:
    AppExecutors executors_;
    std::shared_ptr<Clock> clock_;
    // Last: its documents go before the executors they post to.
    MarkdownDocumentCache cache_;
};

} // namespace kestrune
