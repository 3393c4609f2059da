/*
 * Turns the items of a parsed list into model rows by comparing each new list with the one already
 * held. A row whose item is unchanged is left alone, a changed one is converted again and reported
 * with just the roles it touched, and the difference in length is added or removed at the end.
 * Inline content and display math are made when a row is made, so reading them later converts
 * nothing.
 */
#include "UI/Shared/MarkdownRichText/MarkdownListModel.hpp"

#include "RichText/MarkdownLines.hpp"
#include "RichText/MarkdownView.hpp"

namespace kestrune {

using TWMarkdownText::MDListItem;

namespace {

QString listItemText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

MarkdownListModel::MarkdownListModel(QObject* parent) : QAbstractListModel(parent) {}

MarkdownListModel::Item MarkdownListModel::makeItem(const MDListItem& source) {
    return {source, inlineContentOnTheSpot(source.text),
            looksLikeDisplayMath(source.text) ? listItemText(stripMathDelimiters(source.text)) : QString()};
}

// One edited text touches three roles, because the inline content and the formula are both derived
// from it. The number is not compared, since it follows from the row's position. An empty result
// tells `setItems` to keep the row as it is.
QList<int> MarkdownListModel::changedRoles(const MDListItem& before, const MDListItem& after) {
    QList<int> roles;
    if (before.text != after.text)
        roles.append({TextRole, InlineRole, DisplayMathRole});
    if (before.indent != after.indent)
        roles.append(IndentRole);
    if (before.checked != after.checked)
        roles.append({TaskRole, CheckedRole});
    return roles;
}

// Items are matched by position, not by content. Going from "a", "b" to "a", "bc", "d" leaves row
// 0 alone, reports row 1 with its text roles and inserts row 2; an item put in front instead
// shifts, and so may change, every row after it.
void MarkdownListModel::setItems(const std::vector<MDListItem>& items) {
    const std::size_t common = std::min(items_.size(), items.size());
    for (std::size_t row = 0; row < common; ++row) {
        const QList<int> roles = changedRoles(items_[row].source, items[row]);
        if (!roles.isEmpty()) {
            items_[row] = makeItem(items[row]);
            emit dataChanged(index(int(row)), index(int(row)), roles);
        }
    }
    if (items_.size() > items.size()) {
        // Qt needs the begin call before `items_` changes, and its last row is inclusive: going
        // from 5 items to 3 removes rows 3 to 4.
        beginRemoveRows({}, int(items.size()), int(items_.size()) - 1);
        items_.resize(items.size());
        endRemoveRows();
    } else if (items_.size() < items.size()) {
        beginInsertRows({}, int(items_.size()), int(items.size()) - 1);
        for (std::size_t row = items_.size(); row < items.size(); ++row)
            items_.push_back(makeItem(items[row]));
        endInsertRows();
    }
}

int MarkdownListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant MarkdownListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(items_.size()))
        return {};
    const Item& item = items_[std::size_t(index.row())];
    switch (role) {
    case TextRole:
        return listItemText(item.source.text);
    case IndentRole:
        return item.source.indent;
    case NumberRole:
        return index.row() + 1;
    case TaskRole:
        // An unticked task gives true here and false for `CheckedRole`; a plain item gives false
        // for both.
        return item.source.checked.has_value();
    case CheckedRole:
        return item.source.checked.value_or(false);
    case InlineRole:
        return QVariant::fromValue(item.shown);
    case DisplayMathRole:
        return item.displayMath;
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownListModel::roleNames() const {
    return {{TextRole, "text"},
            {IndentRole, "indent"},
            {NumberRole, "number"},
            {TaskRole, "task"},
            {CheckedRole, "checked"},
            {InlineRole, "inlineContent"},
            {DisplayMathRole, "displayMath"}};
}

} // namespace kestrune
