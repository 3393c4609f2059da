#pragma once

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocumentCache.hpp"

#include <QObject>

#include <memory>

class QQmlEngine;

namespace kestrune {

// The markdown documents of one engine's cards: a background thread that parses long texts, the GUI
// thread's executor, the clock of the copy buttons, and the cache of documents by owner. A card
// holds it as long as it holds a document made here.
class CardDocuments {
  public:
    // The documents of `engine`'s cards, made on first use; the engine keeps them until it goes.
    static std::shared_ptr<CardDocuments> of(QQmlEngine* engine);

    CardDocuments();
    ~CardDocuments();
    CardDocuments(const CardDocuments&) = delete;
    CardDocuments& operator=(const CardDocuments&) = delete;

    // Main thread.
    std::shared_ptr<MarkdownDocument> document(const std::string& owner, std::string source, bool streaming);

  private:
    QObject receiver_;
    std::shared_ptr<Executor> main_;
    std::shared_ptr<Executor> background_;
    std::shared_ptr<Clock> clock_;
    // Last: its documents go before the executors they post to.
    MarkdownDocumentCache cache_;
};

} // namespace kestrune
