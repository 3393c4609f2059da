#include "UI/Shared/MarkdownRichText/TableRows.hpp"

#include "RichText/MarkdownTable.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownTableModel.hpp"
#include "UI/Shared/MarkdownRichText/TableTextMeasure.hpp"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

using namespace TWMarkdownTable;

namespace {

// Rows made beyond the view's edges, so a scroll never shows a row still unmade and a short scroll
// to and fro makes nothing again.
constexpr qreal rowsMadeBeyondView = 600;
// However tall the view, no more rows are made at once.
constexpr std::size_t mostRowsMade = 300;
// A cell's text adds this below each line but the last.
constexpr double cellLineSpacing = 2;

QRectF tableViewIn(QQuickItem& block, QQuickItem& body) {
    QQuickItem* view = block.parentItem();
    while (view && !view->clip())
        view = view->parentItem();
    if (!view)
        view = block.window()->contentItem();
    return body.mapRectFromItem(view, QRectF(0, 0, view->width(), view->height()))
        .adjusted(0, -rowsMadeBeyondView, 0, rowsMadeBeyondView);
}

double cellHeight(int lines, double lineHeight) {
    return std::max(bodyCellMinHeight,
                    lines * (lineHeight + cellLineSpacing) - cellLineSpacing + 2 * cellVerticalPadding);
}

} // namespace

TableRows::TableRows(QObject* parent) : QAbstractListModel(parent) {}

TableRows::~TableRows() = default;

MarkdownTableModel* TableRows::table() const {
    return static_cast<MarkdownTableModel*>(table_.data());
}

void TableRows::setTable(MarkdownTableModel* table) {
    if (table == table_)
        return;
    if (MarkdownTableModel* was = this->table())
        disconnect(was, nullptr, this, nullptr);
    clampTo(0);
    table_ = table;
    if (table) {
        connect(table, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int) { tableRowsChanged(std::size_t(first)); });
        connect(table, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
            tableRowsChanged(std::size_t(first));
            clampTo(std::size_t(first));
        });
        connect(table, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    tableRowsChanged(std::size_t(topLeft.row()));
                    tableCellsChanged(topLeft.row(), bottomRight.row());
                });
        connect(table, &MarkdownTableModel::revisionChanged, this, [this] { relayout(changedFrom_); });
    }
    relayout(0);
    emit tableChanged();
}

void TableRows::setBlockItem(QQuickItem* block) {
    if (block == block_)
        return;
    disconnect(windowConnection_);
    block_ = block;
    if (block_)
        windowConnection_ = connect(block_, &QQuickItem::windowChanged, this, &TableRows::watchWindow);
    watchWindow();
    emit blockItemChanged();
}

void TableRows::setBodyItem(QQuickItem* body) {
    if (body == body_)
        return;
    body_ = body;
    emit bodyItemChanged();
}

void TableRows::setAvailableWidth(qreal width) {
    if (width == availableWidth_)
        return;
    availableWidth_ = width;
    if (table() && !table()->scrolls())
        relayout(0);
    emit availableWidthChanged();
}

void TableRows::setTextSize(int textSize) {
    if (textSize == textSize_)
        return;
    textSize_ = textSize;
    relayout(0);
    emit textSizeChanged();
}

QVariantList TableRows::widths() const {
    QVariantList list;
    for (double width : widths_)
        list.append(width);
    return list;
}

void TableRows::watchWindow() {
    disconnect(frameConnection_);
    if (block_ && block_->window()) {
        frameConnection_ = connect(block_->window(), &QQuickWindow::afterAnimating, this, &TableRows::update);
        block_->window()->update();
    } else {
        clampTo(0);
    }
}

void TableRows::tableRowsChanged(std::size_t from) {
    changedFrom_ = std::min(changedFrom_, from);
}

void TableRows::tableCellsChanged(int first, int last) {
    const auto from = std::max(std::size_t(first), first_);
    const auto to = std::min(std::size_t(last) + 1, last_);
    if (from < to)
        emit dataChanged(index(int(from - first_)), index(int(to - 1 - first_)), {CellsRole});
}

void TableRows::relayout(std::size_t row) {
    changedFrom_ = std::numeric_limits<std::size_t>::max();
    MarkdownTableModel* shown = table();
    // A table that fills its view waits for the view's width: measuring every row at none would be
    // done again at once.
    if (!shown || textSize_ < 0 || (!shown->scrolls() && availableWidth_ <= 0)) {
        widths_.clear();
        heights_.assign({});
        emit widthsChanged();
        emit bodyHeightChanged();
        return;
    }
    const auto size = Enums::DetailTextSize(textSize_);
    const TableTextMeasure header(MarkdownTableModel::headerFont(size));
    const TableTextMeasure body(MarkdownTableModel::bodyFont(size));
    const std::vector<std::string>& headers = shown->headerTexts();
    const TWMarkdownText::TableBody& rows = shown->body();
    std::vector<double> widths;
    if (shown->scrolls()) {
        widths = shown->naturalWidths(header, body);
    } else {
        widths.assign(headers.size(), availableWidth_ / double(std::max<std::size_t>(1, headers.size())));
    }
    if (widths != widths_) {
        widths_ = std::move(widths);
        row = 0;
        emit widthsChanged();
    }
    std::vector<double> heights(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r < row && r < heights_.size()) {
            heights[r] = heights_.height(r);
            continue;
        }
        if (const auto made = madeHeights_.find(r); made != madeHeights_.end()) {
            heights[r] = made->second;
            continue;
        }
        double tallest = bodyCellMinHeight;
        for (std::size_t column = 0; column < widths_.size(); ++column) {
            const double textWidth = widths_[column] - 2 * cellHorizontalPadding;
            tallest =
                std::max(tallest, cellHeight(body.lines(rows.cell(r, column), textWidth), body.lineHeight()));
        }
        heights[r] = tallest + (r > 0 ? ruleThickness : 0);
    }
    heights_.assign(heights);
    topsChangedAfter(row);
    emit bodyHeightChanged();
}

void TableRows::measured(int row, qreal height) {
    const auto at = std::size_t(row);
    if (row < 0 || at < first_ || at >= last_ || at >= heights_.size() || height <= 0)
        return;
    madeHeights_[at] = height;
    if (std::abs(heights_.height(at) - height) < 0.01)
        return;
    heights_.set(at, height);
    topsChangedAfter(at);
    emit bodyHeightChanged();
}

void TableRows::topsChangedAfter(std::size_t row) {
    const std::size_t from = std::max(row + 1, first_);
    if (from < last_)
        emit dataChanged(index(int(from - first_)), index(int(last_ - 1 - first_)), {TopRole});
}

void TableRows::update() {
    if (!block_ || !body_ || !block_->window() || heights_.size() == 0) {
        clampTo(0);
        return;
    }
    const QRectF view = tableViewIn(*block_, *body_);
    setShown(std::clamp(view.top(), 0.0, heights_.total()), std::clamp(view.bottom(), 0.0, heights_.total()));
    if (view.bottom() < 0 || view.top() > heights_.total()) {
        showRange(first_, first_);
        return;
    }
    const std::size_t first = heights_.rowAt(view.top());
    const std::size_t last =
        std::min({heights_.rowAt(view.bottom()) + 1, first + mostRowsMade, heights_.size()});
    showRange(first, last);
}

void TableRows::setShown(qreal top, qreal bottom) {
    if (top == shownTop_ && bottom == shownBottom_)
        return;
    shownTop_ = top;
    shownBottom_ = bottom;
    emit shownChanged();
}

void TableRows::clampTo(std::size_t count) {
    showRange(std::min(first_, count), std::min(last_, count));
}

void TableRows::showRange(std::size_t first, std::size_t last) {
    if (first == first_ && last == last_)
        return;
    if (first >= last || last <= first_ || first >= last_) {
        // Nothing in common: the made rows go, the new ones come.
        if (last_ > first_) {
            beginRemoveRows({}, 0, int(last_ - first_) - 1);
            first_ = last_ = first;
            madeHeights_.clear();
            endRemoveRows();
        }
        first_ = last_ = first;
        if (first < last) {
            beginInsertRows({}, 0, int(last - first) - 1);
            last_ = last;
            endInsertRows();
        }
        return;
    }
    if (last < last_) {
        beginRemoveRows({}, int(last - first_), int(last_ - first_) - 1);
        for (std::size_t gone = last; gone < last_; ++gone)
            madeHeights_.erase(gone);
        last_ = last;
        endRemoveRows();
    }
    if (first > first_) {
        beginRemoveRows({}, 0, int(first - first_) - 1);
        for (std::size_t gone = first_; gone < first; ++gone)
            madeHeights_.erase(gone);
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

int TableRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(last_ - first_);
}

QVariant TableRows::data(const QModelIndex& index, int role) const {
    const MarkdownTableModel* shown = table();
    const std::size_t row = first_ + std::size_t(index.row());
    if (!index.isValid() || !shown || row >= last_ || int(row) >= shown->rowCount() || row >= heights_.size())
        return {};
    switch (role) {
    case CellsRole:
        return shown->cellsAt(row);
    case StripedRole:
        return isStriped(row);
    case RuleAboveRole:
        return row > 0;
    case TopRole:
        return heights_.top(row);
    case RowRole:
        return int(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> TableRows::roleNames() const {
    return {{CellsRole, "cells"},
            {StripedRole, "striped"},
            {RuleAboveRole, "ruleAbove"},
            {TopRole, "rowTop"},
            {RowRole, "row"}};
}

} // namespace kestrune
