#pragma once

#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace kestrune {

class CardDocuments;
class CardEntry;

// The markdown document of one text of a card (an answer, a report, reasoning), for a
// `MarkdownView`. The document is this card's alone: it is taken from the engine's cache by owner
// when the card is made, so a card the list makes again finds its text already parsed, and parked
// there again when the card goes or names another owner. A change of the card's inputs reaches the
// document on the next turn of the event loop, never from inside the binding that wrote it, so the
// document never changes under a delegate still being made.
class CardMarkdown : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Names the text among all the cards' texts: the entry id and which of its texts.
    Q_PROPERTY(QString owner READ owner WRITE setOwner NOTIFY inputChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY inputChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY inputChanged)
    // When set, the entry's body and streaming state stand for `source` and `streaming` (whose writes
    // are then ignored), read in C++: a streaming answer's text then never passes through a binding,
    // which would make a script string of it, and with it a garbage collection, on every delta.
    Q_PROPERTY(kestrune::CardEntry* entry READ entry WRITE setEntry NOTIFY entryChanged)
    // The `MarkdownDocument`; null until the element is complete.
    Q_PROPERTY(QObject* document READ document NOTIFY documentChanged)

  public:
    explicit CardMarkdown(QObject* parent = nullptr);
    ~CardMarkdown() override;

    void classBegin() override {}
    void componentComplete() override;

    QString owner() const { return owner_; }
    void setOwner(const QString& owner);
    QString source() const { return source_; }
    void setSource(const QString& source);
    bool streaming() const { return streaming_; }
    void setStreaming(bool streaming);
    QObject* document() const { return document_.get(); }
    CardEntry* entry() const { return entry_.data(); }
    void setEntry(CardEntry* entry);

  signals:
    void inputChanged();
    void entryChanged();
    void documentChanged();

  private:
    void queueRefresh();
    void refresh();
    void park();
    void readEntry();
    void assignSource(const QString& source);
    void assignStreaming(bool streaming);

    QString owner_, source_;
    // Guarded: a card's entry may go before its markdown does.
    QPointer<CardEntry> entry_;
    QMetaObject::Connection entryConnection_;
    bool streaming_ = false;
    bool complete_ = false;
    bool refreshQueued_ = false;
    // The owner the document was taken for.
    std::string documentOwner_;
    // Declared first: the document it made goes before it.
    std::shared_ptr<CardDocuments> documents_;
    std::shared_ptr<MarkdownDocument> document_;
};

} // namespace kestrune
