/*
 * Serves extension items to a view as a flat list and takes in new ones through apply, which drops
 * repeated ids before handing the rows to the keyed base.
 */
#include "UI/Sheets/ExtensionItemListModel.hpp"

#include <QString>

#include <unordered_set>

namespace kestrune {

int ExtensionItemListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ExtensionItemListModel::data(const QModelIndex& index, int role) const {
    // Past this check the row is within rows_, so the indexing below needs no bounds test.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ExtensionItem& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(row.id);
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromStdString(row.name);
    case DetailRole:
        return QString::fromStdString(row.detail);
    case IsOnRole:
        return row.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExtensionItemListModel::roleNames() const {
    return {{IdRole, "id"}, {NameRole, "name"}, {DetailRole, "detail"}, {IsOnRole, "isOn"}};
}

void ExtensionItemListModel::apply(const std::vector<ExtensionItem>& items) {
    std::vector<ExtensionItem> unique;
    unique.reserve(items.size());
    std::unordered_set<std::string> seen;
    for (const ExtensionItem& item : items) {
        // The insert reports false for an id already seen, so the first item wins: ids a, b, a
        // leave a, b in that order.
        if (seen.insert(item.id).second) {
            unique.push_back(item);
        }
    }
    applyKeyed(rows_, unique, [](const ExtensionItem& row) { return row.id; });
}

} // namespace kestrune
