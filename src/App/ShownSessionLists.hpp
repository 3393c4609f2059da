#pragma once

#include "App/KeyedListModel.hpp"
#include "Engine/Session/SessionQueue.hpp"
#include "Model/Records/TodoItem.hpp"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The shown session's prompts waiting behind its turn, next first; roles named after the fields.
class QueuedPromptModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shown session owns its queue")

  public:
    // Counting starts above `Qt::UserRole` to keep clear of Qt's built-in roles. A role added here
    // also needs a case in `data` and a name in `roleNames`.
    enum Role { IdRole = Qt::UserRole + 1, PreviewRole, HasAttachmentsRole, VersionRole, KindRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Takes the complete list each time, not a change to it: a prompt missing from `rows` has left
    // the queue.
    void apply(const std::vector<QueuedPrompt>& rows);

  private:
    std::vector<QueuedPrompt> rows_;
};

// The shown session's todo list; roles named after the fields.
class TodoModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shown session owns its todos")

  public:
    // The numbers overlap with the queue's roles (`ContentRole` equals `PreviewRole` there), so a
    // role means something only together with its model.
    enum Role { IdRole = Qt::UserRole + 1, ContentRole, StatusRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void apply(const std::vector<TodoItem>& rows);

  private:
    std::vector<TodoItem> rows_;
};

} // namespace kestrune
