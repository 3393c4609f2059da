#pragma once

#include "App/Enums.hpp"

#include <QObject>
#include <QPointer>

#include <QtQml/qqmlregistration.h>
#include <optional>

class QQuickItem;

namespace kestrune {

// The chat text size of a view subtree, as the attached property `ChatText.size`: an item that sets
// it passes it to every item beneath it that does not set its own; where no ancestor sets it, the
// size is medium.
class ChatText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ChatText is an attached property")
    QML_ATTACHED(kestrune::ChatText)

    Q_PROPERTY(
        kestrune::Enums::DetailTextSize size READ size WRITE setSize RESET resetSize NOTIFY sizeChanged)

  public:
    explicit ChatText(QObject* owner);
    static ChatText* qmlAttachedProperties(QObject* owner);

    Enums::DetailTextSize size() const;
    void setSize(Enums::DetailTextSize size);
    void resetSize();

  signals:
    void sizeChanged();

  private:
    // The size this item would have without a size of its own.
    Enums::DetailTextSize inherited() const;
    // Tells every attached object beneath `item` that does not set its own size.
    static void notifyBeneath(QQuickItem* item);

    QPointer<QQuickItem> item_;
    std::optional<Enums::DetailTextSize> own_;
};

} // namespace kestrune
