/*
 * Serves a flat list of process items to the views by role. `apply` is the only way rows change:
 * it passes the stored and the new list to the base class's `applyKeyed`, with the item id as key.
 * `data` then reads straight from the stored items and converts their text to Qt's types on each
 * call.
 */
#include "App/ProcessListModel.hpp"

#include "App/ProcessItems.hpp"

namespace kestrune {

ProcessListModel::ProcessListModel(QObject* parent) : KeyedListModel(parent) {}

int ProcessListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ProcessListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes, so the unchecked subscript below stays
    // within `items_`.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ProcessItem& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(item.id);
    case KindRole:
        return QString::fromUtf8(rawValue(item.kind));
    case Qt::DisplayRole:
    case TitleRole:
        return QString::fromStdString(item.title);
    case StatusRole:
        return QString::fromStdString(item.status);
    case DetailRole:
        return QString::fromStdString(item.detail);
    case ReportRole:
        return QString::fromStdString(item.report);
    case SessionIdRole:
        return QString::fromStdString(item.sessionId);
    case SessionTitleRole:
        return QString::fromStdString(item.sessionTitle);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProcessListModel::roleNames() const {
    return {{IdRole, "id"},
            {KindRole, "kind"},
            {TitleRole, "title"},
            {StatusRole, "status"},
            {DetailRole, "detail"},
            {ReportRole, "report"},
            {SessionIdRole, "sessionId"},
            {SessionTitleRole, "sessionTitle"}};
}

void ProcessListModel::apply(const std::vector<ProcessItem>& items) {
    // The id decides which row an item belongs to, so a changed status or report under the same id
    // is still the same row.
    applyKeyed(items_, items, [](const ProcessItem& item) { return item.id; });
}

} // namespace kestrune
