/*
 * Two flat list models that answer a view's queries from their own `rows_`. A new list comes in
 * whole through `apply`, which hands it to `applyKeyed` with the id as the key by which old and
 * new rows are matched. `data` and `roleNames` have to agree on the roles, as QML reaches a field
 * only through its name there.
 */
#include "App/ShownSessionLists.hpp"

#include "App/QtText.hpp"

namespace kestrune {

int QueuedPromptModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant QueuedPromptModel::data(const QModelIndex& index, int role) const {
    // Turns away an index that is invalid, out of range or of another model, so the unsigned cast
    // below stays within `rows_`.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QueuedPrompt& prompt = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return qtText(prompt.id);
    case Qt::DisplayRole:
    case PreviewRole:
        return qtText(prompt.preview);
    case HasAttachmentsRole:
        return prompt.hasAttachments;
    case VersionRole:
        // Naming the type makes the variant hold a `quint64` whatever integer type the field has.
        return QVariant::fromValue<quint64>(prompt.version);
    case KindRole:
        return qtText(prompt.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> QueuedPromptModel::roleNames() const {
    return {{IdRole, "id"},
            {PreviewRole, "preview"},
            {HasAttachmentsRole, "hasAttachments"},
            {VersionRole, "version"},
            {KindRole, "kind"}};
}

void QueuedPromptModel::apply(const std::vector<QueuedPrompt>& rows) {
    applyKeyed(rows_, rows, [](const QueuedPrompt& prompt) { return prompt.id; });
}

int TodoModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TodoModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TodoItem& item = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return qtText(item.id);
    case Qt::DisplayRole:
    case ContentRole:
        return qtText(item.content);
    case StatusRole:
        // The status goes out as its raw text, so a delegate compares words and not enum numbers.
        return qtText(rawValue(item.status));
    default:
        return {};
    }
}

QHash<int, QByteArray> TodoModel::roleNames() const {
    return {{IdRole, "id"}, {ContentRole, "content"}, {StatusRole, "status"}};
}

void TodoModel::apply(const std::vector<TodoItem>& rows) {
    applyKeyed(rows_, rows, [](const TodoItem& item) { return item.id; });
}

} // namespace kestrune
