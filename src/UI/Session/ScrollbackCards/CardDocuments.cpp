#include "UI/Session/ScrollbackCards/CardDocuments.hpp"

#include "App/ViewServices.hpp"

#include <QQmlEngine>

namespace kestrune {

namespace {

// What waits for cards scrolled out of view: at most 64 documents, about 12 MiB together.
constexpr std::size_t parkedByteBudget = 12 * 1024 * 1024;
constexpr std::size_t parkedDocuments = 64;

// Keeps what a document posts its work to until the document itself goes, which may be after the
// engine's documents went: a document is deleted on a later turn of the event loop.
class DocumentServices : public QObject {
  public:
    DocumentServices(QObject* document, AppExecutors executors, std::shared_ptr<Clock> clock)
        : QObject(document), executors(std::move(executors)), clock(std::move(clock)) {}
    AppExecutors executors;
    std::shared_ptr<Clock> clock;
};

// Keeps an engine's documents alive as long as the engine, found by its object name.
class CardDocumentsHolder : public QObject {
  public:
    CardDocumentsHolder(QObject* parent, std::shared_ptr<CardDocuments> documents)
        : QObject(parent), documents(std::move(documents)) {
        setObjectName(QStringLiteral("kestrune.cardDocuments"));
    }
    std::shared_ptr<CardDocuments> documents;
};

} // namespace

std::shared_ptr<CardDocuments> CardDocuments::of(const QObject* qmlObject) {
    QQmlEngine* engine = qmlEngine(qmlObject);
    ViewServices* services = ViewServices::of(qmlObject);
    if (!engine || !services) {
        return nullptr;
    }
    const auto holders =
        engine->findChildren<QObject*>(QStringLiteral("kestrune.cardDocuments"), Qt::FindDirectChildrenOnly);
    if (!holders.isEmpty())
        return static_cast<CardDocumentsHolder*>(holders.first())->documents;
    auto documents = std::make_shared<CardDocuments>(services->executors(), services->clock());
    return (new CardDocumentsHolder(engine, std::move(documents)))->documents;
}

CardDocuments::CardDocuments(AppExecutors executors, std::shared_ptr<Clock> clock)
    : executors_(std::move(executors)), clock_(std::move(clock)),
      cache_(parkedByteBudget, parkedDocuments, [this] {
          auto* document = new MarkdownDocument(*executors_.workers, *executors_.main, *clock_);
          new DocumentServices(document, executors_, clock_);
          // Views the list let go may still read the document until their own deferred deletion,
          // which was asked for first: the document goes after them.
          return std::shared_ptr<MarkdownDocument>(document,
                                                   [](MarkdownDocument* gone) { gone->deleteLater(); });
      }) {}

CardDocuments::~CardDocuments() = default;

std::shared_ptr<MarkdownDocument> CardDocuments::take(const std::string& owner, std::string source,
                                                      bool streaming) {
    return cache_.take(owner, std::move(source), streaming);
}

void CardDocuments::park(const std::string& owner, std::shared_ptr<MarkdownDocument> document) {
    cache_.park(owner, std::move(document));
}

void CardDocuments::leaveSession() {
    cache_.leaveScope();
}

std::size_t CardDocuments::parkedBytes() const {
    return cache_.bytes();
}

} // namespace kestrune
