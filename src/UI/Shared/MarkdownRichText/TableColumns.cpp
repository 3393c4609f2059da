/*
 * Keeps the widths and left edges of a table's columns and exposes one unbroken run of them,
 * [first_, last_), as list rows. A caller sets the widths, then names the stretch in view;
 * columnAt() turns its edges into columns and showRange() moves the run there with the fewest
 * inserts and removals. A list row is therefore an offset from first_, not the column's index in
 * the table.
 */
#include "UI/Shared/MarkdownRichText/TableColumns.hpp"

#include <algorithm>

namespace kestrune {

TableColumns::TableColumns(QObject* parent) : QAbstractListModel(parent) {}

void TableColumns::setWidths(const std::vector<double>& widths) {
    if (widths == widths_)
        return;
    const bool wasAllMade = allMade();
    // Columns the table no longer has go before the places change.
    showRange(std::min(first_, widths.size()), std::min(last_, widths.size()));
    widths_ = widths;
    // lefts_ stays one entry longer than widths_: widths 100, 50, 80 give 0, 100, 150, 230, so its
    // last entry is the table's width, and 0 without columns.
    lefts_.assign(1, 0.0);
    for (double width : widths_)
        lefts_.push_back(lefts_.back() + width);
    if (last_ > first_)
        emit dataChanged(index(0), index(int(last_ - first_) - 1), {LeftRole, WidthRole});
    if (allMade() != wasAllMade)
        emit allMadeChanged();
}

std::size_t TableColumns::columnAt(double x) const {
    if (widths_.empty())
        return 0;
    // The first column whose end passes `x`.
    const auto end = std::upper_bound(lefts_.begin() + 1, lefts_.end(), x);
    // With those edges, 120 gives column 1 and so does 100, as an edge belongs to the column it
    // starts; 500 passes every end and is held to column 2.
    return std::min(std::size_t(end - (lefts_.begin() + 1)), widths_.size() - 1);
}

void TableColumns::show(double left, double right, std::size_t most) {
    // columnAt() holds any place to a real column, so without this test a view beside the table
    // would still make its edge column.
    if (widths_.empty() || right <= 0 || left >= lefts_.back() || right <= left) {
        showNone();
        return;
    }
    const std::size_t first = columnAt(left);
    const std::size_t last = std::min({columnAt(right) + 1, first + most, widths_.size()});
    showRange(first, last);
}

void TableColumns::showRange(std::size_t first, std::size_t last) {
    if (first == first_ && last == last_)
        return;
    const bool wasAllMade = allMade();
    if (first >= last || last <= first_ || first >= last_) {
        // Nothing in common: the made columns go, the new ones come.
        if (last_ > first_) {
            beginRemoveRows({}, 0, int(last_ - first_) - 1);
            first_ = last_ = first;
            endRemoveRows();
        }
        first_ = last_ = first;
        if (first < last) {
            beginInsertRows({}, 0, int(last - first) - 1);
            last_ = last;
            endInsertRows();
        }
    } else {
        // Trims before it grows, and moves first_ or last_ between each begin and end call so
        // rowCount() agrees with what was announced. From [2, 6) to [4, 8), rows 0 to 1 go, then
        // rows 2 to 3 come.
        if (last < last_) {
            beginRemoveRows({}, int(last - first_), int(last_ - first_) - 1);
            last_ = last;
            endRemoveRows();
        }
        if (first > first_) {
            beginRemoveRows({}, 0, int(first - first_) - 1);
            first_ = first;
            endRemoveRows();
        }
        if (first < first_) {
            beginInsertRows({}, 0, int(first_ - first) - 1);
            first_ = first;
            endInsertRows();
        }
        if (last > last_) {
            beginInsertRows({}, int(last_ - first_), int(last - first_) - 1);
            last_ = last;
            endInsertRows();
        }
    }
    if (allMade() != wasAllMade)
        emit allMadeChanged();
}

int TableColumns::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(last_ - first_);
}

QVariant TableColumns::data(const QModelIndex& index, int role) const {
    const std::size_t column = first_ + std::size_t(index.row());
    if (!index.isValid() || column >= last_ || column >= widths_.size())
        return {};
    switch (role) {
    case ColumnRole:
        return int(column);
    case LeftRole:
        return lefts_[column];
    case WidthRole:
        return widths_[column];
    default:
        return {};
    }
}

QHash<int, QByteArray> TableColumns::roleNames() const {
    return {{ColumnRole, "column"}, {LeftRole, "columnLeft"}, {WidthRole, "columnWidth"}};
}

} // namespace kestrune
