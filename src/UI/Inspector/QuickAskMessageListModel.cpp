/*
 * Offers the messages of a side chat to Qt views as a flat list and tells them what changed. New
 * messages enter at the end; an answer's later text, ending and error arrive through one
 * callback-based update that looks the message up by id. That update compares the message before
 * and after, so a callback that alters nothing visible causes no redraw. A separate signal marks
 * new text in the last message.
 */
#include "QuickAskMessageListModel.hpp"

#include <algorithm>

namespace kestrune {

int QuickAskMessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant QuickAskMessageListModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or one from another model, gives an empty value; the vector access below
    // does no range check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QuickAskMessage& message = messages_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return message.id;
    case IsQuestionRole:
        return message.role == QuickAskMessage::Role::user;
    case TextRole:
        return message.text;
    case ShownTextRole:
        // An empty text still takes a line.
        return message.text.isEmpty() ? QStringLiteral(" ") : message.text;
    case IsStreamingRole:
        return message.isStreaming;
    case ErrorRole:
        return message.error.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> QuickAskMessageListModel::roleNames() const {
    return {{IdRole, "messageId"},        {IsQuestionRole, "isQuestion"},   {TextRole, "text"},
            {ShownTextRole, "shownText"}, {IsStreamingRole, "isStreaming"}, {ErrorRole, "error"}};
}

void QuickAskMessageListModel::append(QuickAskMessage message) {
    beginInsertRows({}, count(), count());
    messages_.push_back(std::move(message));
    endInsertRows();
    emit countChanged();
    emit lastTextChanged();
}

bool QuickAskMessageListModel::update(const QString& id,
                                      const std::function<void(QuickAskMessage&)>& change) {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&id](const QuickAskMessage& message) { return message.id == id; });
    if (found == messages_.end()) {
        return false;
    }
    // Only a streamed answer's text changes, and only by growing: its length tells, where a copy
    // kept for comparison would make every append copy the whole text.
    const qsizetype lengthBefore = found->text.size();
    const bool streamingBefore = found->isStreaming;
    const std::optional<QString> errorBefore = found->error;
    change(*found);
    const bool textGrew = found->text.size() != lengthBefore;
    // Only text length, streaming flag and error are compared. Growing from "Hel" to "Hello" turns
    // 3 into 5 and is reported; a changed id or role would go unnoticed.
    if (!textGrew && found->isStreaming == streamingBefore && found->error == errorBefore) {
        return true;
    }
    const QModelIndex row = index(static_cast<int>(found - messages_.begin()));
    emit dataChanged(row, row);
    // Growth of an earlier message is still reported as a row change, but not as new text at the
    // end.
    if (textGrew && found + 1 == messages_.end()) {
        emit lastTextChanged();
    }
    return true;
}

void QuickAskMessageListModel::clear() {
    if (messages_.empty()) {
        return;
    }
    beginResetModel();
    messages_.clear();
    endResetModel();
    emit countChanged();
}

} // namespace kestrune
