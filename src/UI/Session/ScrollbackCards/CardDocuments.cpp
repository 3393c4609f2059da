#include "UI/Session/ScrollbackCards/CardDocuments.hpp"

#include "App/QtMainExecutor.hpp"

#include <QQmlEngine>
#include <QVariant>

namespace kestrune {

namespace {

// Sources of the documents kept for cards scrolled out of view, in bytes.
constexpr std::size_t cachedBytes = 8 * 1024 * 1024;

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

std::shared_ptr<CardDocuments> CardDocuments::of(QQmlEngine* engine) {
    const auto holders =
        engine->findChildren<QObject*>(QStringLiteral("kestrune.cardDocuments"), Qt::FindDirectChildrenOnly);
    if (!holders.isEmpty())
        return static_cast<CardDocumentsHolder*>(holders.first())->documents;
    return (new CardDocumentsHolder(engine, std::make_shared<CardDocuments>()))->documents;
}

CardDocuments::CardDocuments()
    : main_(std::make_shared<QtMainExecutor>(&receiver_)), background_(std::make_shared<SerialExecutor>()),
      clock_(systemClock()), cache_(cachedBytes, [this] {
          return std::make_shared<MarkdownDocument>(*background_, *main_, *clock_);
      }) {}

CardDocuments::~CardDocuments() = default;

std::shared_ptr<MarkdownDocument> CardDocuments::document(const std::string& owner, std::string source,
                                                          bool streaming) {
    return cache_.document(owner, std::move(source), streaming);
}

} // namespace kestrune
