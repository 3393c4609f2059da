#pragma once

#include "QuickAskMessage.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace kestrune {

// The messages of one Quick Ask side chat, in the order of sending. A message is found by its id,
// never by position, so a change for a message that is gone (after a clear) changes nothing.
class QuickAskMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A Quick Ask session owns its messages")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsQuestionRole,
        TextRole,
        ShownTextRole,
        IsStreamingRole,
        ErrorRole
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(messages_.size()); }
    const std::vector<QuickAskMessage>& messages() const { return messages_; }

    void append(QuickAskMessage message);
    // Changes the message with `id` in place (a text may only grow); false when no message has it.
    bool update(const QString& id, const std::function<void(QuickAskMessage&)>& change);
    void clear();

  signals:
    void countChanged();
    // The text of the last message changed: a message was appended or the streamed answer grew.
    void lastTextChanged();

  private:
    std::vector<QuickAskMessage> messages_;
};

} // namespace kestrune
