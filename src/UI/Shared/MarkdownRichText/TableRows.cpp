/*
 * Lays out a table's body from its text and exposes the rows near the view, [first_, last_), as
 * list rows. Changes of the table are noted as they come and measured together when its revision
 * changes, in relayout(), which fills the widths, the text heights and the tree of row heights.
 * Before each frame update() maps the view into the body, looks up the rows there and moves the
 * run of made rows. Made items then report through measured(), which corrects the tree and moves
 * the rows below.
 */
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

// Columns made beyond the view's sides, for the same reasons.
constexpr qreal columnsMadeBeyondView = 400;
// However wide the view, no more columns are made at once.
constexpr std::size_t mostColumnsMade = 60;

// The part of the body the view shows, widened by the margins: up and down as the block's nearest
// clipping ancestor (else the window) shows it, sideways as that and every clipping item between the
// block and its body (the table's own sideways scroll) show it. Its width is negative when nothing
// of the body is shown sideways.
QRectF tableViewIn(QQuickItem& block, QQuickItem& body) {
    // The search starts at the block's parent, so a block that clips is never taken for its own
    // view.
    QQuickItem* view = block.parentItem();
    while (view && !view->clip())
        view = view->parentItem();
    if (!view)
        view = block.window()->contentItem();
    QRectF shown = body.mapRectFromItem(view, QRectF(0, 0, view->width(), view->height()));
    // These items cut only the left and right sides; the top and bottom stay those of the outer
    // view.
    for (QQuickItem* inner = body.parentItem(); inner && inner != &block; inner = inner->parentItem()) {
        if (!inner->clip())
            continue;
        const QRectF clipped = body.mapRectFromItem(inner, QRectF(0, 0, inner->width(), inner->height()));
        shown.setLeft(std::max(shown.left(), clipped.left()));
        shown.setRight(std::min(shown.right(), clipped.right()));
    }
    return shown.adjusted(-columnsMadeBeyondView, -rowsMadeBeyondView, columnsMadeBeyondView,
                          rowsMadeBeyondView);
}

// The spacing stands between lines only: three lines of height 18 take 3 * 20 - 2 = 58, plus the
// padding above and below.
double cellHeight(int lines, double lineHeight) {
    return std::max(bodyCellMinHeight,
                    lines * (lineHeight + cellLineSpacing) - cellLineSpacing + 2 * cellVerticalPadding);
}

} // namespace

// columns_ is both a member and a child of this object. Members are destroyed before the QObject
// base deletes its children, and columns_ leaves the parent's list as it goes, so it is not
// deleted twice.
TableRows::TableRows(QObject* parent) : QAbstractListModel(parent), columns_(this) {}

TableRows::~TableRows() = default;

// setTable() is the only place that stores into table_, so the cast meets a MarkdownTableModel or
// null, the latter also once the table has been destroyed.
MarkdownTableModel* TableRows::table() const {
    return static_cast<MarkdownTableModel*>(table_.data());
}

void TableRows::setTable(MarkdownTableModel* table) {
    if (table == table_)
        return;
    if (MarkdownTableModel* was = this->table())
        disconnect(was, nullptr, this, nullptr);
    // The made rows go while table_ still names the old table, and the heights they told go with
    // them, so none is taken for a row of the new one.
    clampTo(0);
    table_ = table;
    if (table) {
        connect(table, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int) { tableRowsChanged(std::size_t(first)); });
        connect(table, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
            tableRowsChanged(std::size_t(first));
            // The rows after a removed one now have other indices, so every made row from there on
            // is let go; the next update() makes those in view again.
            clampTo(std::size_t(first));
        });
        connect(table, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    tableRowsChanged(std::size_t(topLeft.row()));
                    tableCellsChanged(topLeft.row(), bottomRight.row());
                });
        // changedFrom_ is passed by value, so relayout() can reset it at its start and still know
        // which row to begin at.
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
    // windowChanged tells only of later changes, so the window the block already has is taken up
    // here.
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
    // A table that scrolls sideways takes its natural widths, which do not depend on the available
    // width.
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

// Ties update() to the frames of the block's present window. The old connection goes first, so a
// block that changes windows is not updated by both.
void TableRows::watchWindow() {
    disconnect(frameConnection_);
    if (block_ && block_->window()) {
        frameConnection_ = connect(block_->window(), &QQuickWindow::afterAnimating, this, &TableRows::update);
        // Asks for a frame, since a window with nothing to draw would not emit afterAnimating and
        // no rows would be made.
        block_->window()->update();
    } else {
        clampTo(0);
    }
}

void TableRows::tableRowsChanged(std::size_t from) {
    // Keeps the lowest row of all the changes since the last relayout(), so several changes cost
    // one measuring.
    changedFrom_ = std::min(changedFrom_, from);
}

void TableRows::tableCellsChanged(int first, int last) {
    // The count rises even when no made row is touched; a row made later reads the current value.
    // With rows [10, 20) made, a change of rows 5 to 12 is announced for list rows 0 to 2.
    ++cellsRevision_;
    const auto from = std::max(std::size_t(first), first_);
    const auto to = std::min(std::size_t(last) + 1, last_);
    if (from < to)
        emit dataChanged(index(int(from - first_)), index(int(to - 1 - first_)), {CellsRevisionRole});
}

void TableRows::relayout(std::size_t row) {
    changedFrom_ = std::numeric_limits<std::size_t>::max();
    MarkdownTableModel* shown = table();
    // A table that fills its view waits for the view's width: measuring every row at none would be
    // done again at once.
    if (!shown || textSize_ < 0 || (!shown->scrolls() && availableWidth_ <= 0)) {
        widths_.clear();
        columns_.setWidths(widths_);
        // With no heights held, the next full relayout() measures every row, whichever row it is
        // told to start from.
        heights_.assign({});
        textHeights_.clear();
        headerTextHeight_ = 0;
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
        columns_.setWidths(widths_);
        // New widths can wrap any cell differently, so no earlier height may be kept.
        row = 0;
        emit widthsChanged();
    }
    const auto textHeight = [&](const TableTextMeasure& measure, std::string_view text, std::size_t column,
                                double least) {
        const double textWidth = widths_[column] - 2 * cellHorizontalPadding;
        return std::max(least, cellHeight(measure.lines(text, textWidth), measure.lineHeight()));
    };
    headerTextHeight_ = 0;
    for (std::size_t column = 0; column < widths_.size() && column < headers.size(); ++column)
        headerTextHeight_ = std::max(headerTextHeight_, textHeight(header, headers[column], column, 0));
    textHeights_.resize(rows.size());
    // The new heights are gathered apart because the loop still reads the kept ones from heights_,
    // which is replaced only when all are known.
    std::vector<double> heights(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r < row && r < heights_.size()) {
            heights[r] = heights_.height(r);
            continue;
        }
        double tallest = bodyCellMinHeight;
        for (std::size_t column = 0; column < widths_.size(); ++column)
            tallest = std::max(tallest, textHeight(body, rows.cell(r, column), column, 0));
        textHeights_[r] = tallest;
        const auto made = madeHeights_.find(r);
        // A height told by a made row wins over the measured one. Otherwise each row but the first
        // adds the rule above it, which textHeights_ leaves out.
        heights[r] = made != madeHeights_.end() ? made->second : tallest + (r > 0 ? ruleThickness : 0);
    }
    heights_.assign(heights);
    topsChangedAfter(row);
    emit bodyHeightChanged();
}

// Takes the table's row index, not the list row. A report for a row no longer made is dropped, as
// is a height of zero or less.
void TableRows::measured(int row, qreal height) {
    const auto at = std::size_t(row);
    if (row < 0 || at < first_ || at >= last_ || at >= heights_.size() || height <= 0)
        return;
    // Stored even when the height hardly differs, so that a later relayout() keeps it in place of
    // the text's height.
    madeHeights_[at] = height;
    // The held height is a difference of two sums and may carry a rounding error; without this
    // margin such a trace would announce new tops and a new body height.
    if (std::abs(heights_.height(at) - height) < 0.01)
        return;
    heights_.set(at, height);
    topsChangedAfter(at);
    emit bodyHeightChanged();
}

void TableRows::topsChangedAfter(std::size_t row) {
    // A row's own top depends only on the rows above it, so the news starts one row below. With
    // rows [10, 20) made and row 12 changed, list rows 3 to 9 are told; a change above row 10
    // tells them all.
    const std::size_t from = std::max(row + 1, first_);
    if (from < last_)
        emit dataChanged(index(int(from - first_)), index(int(last_ - 1 - first_)), {TopRole});
}

// Runs on each afterAnimating, so when nothing has moved it must emit nothing: the setters it
// calls return early on unchanged values.
void TableRows::update() {
    if (!block_ || !body_ || !block_->window() || widths_.empty()) {
        columns_.showNone();
        clampTo(0);
        return;
    }
    const QRectF view = tableViewIn(*block_, *body_);
    columns_.show(view.left(), view.right(), mostColumnsMade);
    // The view can reach past the body: -600 to 900 over a body 1000 high is kept as 0 to 900.
    setShown(std::clamp(view.top(), 0.0, heights_.total()), std::clamp(view.bottom(), 0.0, heights_.total()));
    // rowAt() answers the first or last row for a place outside the body, so without this test a
    // table scrolled far away would keep its edge row made.
    if (heights_.size() == 0 || view.bottom() < 0 || view.top() > heights_.total()) {
        showRange(first_, first_);
        return;
    }
    const std::size_t first = heights_.rowAt(view.top());
    // The end is exclusive, hence the 1 added to the row at the bottom edge.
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

// With [10, 20) made, a count of 15 leaves [10, 15), while a count of 5 leaves nothing made.
void TableRows::clampTo(std::size_t count) {
    showRange(std::min(first_, count), std::min(last_, count));
}

// Moves the made run with removals and inserts numbered from first_. From [10, 20) to [15, 25),
// list rows 0 to 4 go, then 5 to 9 come. A row that goes loses its entry in madeHeights_, but
// heights_ keeps the height it told until the row is measured again, so letting it go shifts no
// other row.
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
    // The two runs overlap here. Trimming comes before growing, so rows in both keep their items
    // and no more are held than the larger run.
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

// Takes the table's own row index, so it can also be asked about a row that is not made.
QVariant TableRows::cellAt(int row, int column) const {
    const MarkdownTableModel* shown = table();
    if (!shown || row < 0 || column < 0 || row >= shown->rowCount() || column >= shown->columnCount())
        return {};
    return shown->cellAt(std::size_t(row), std::size_t(column));
}

int TableRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(last_ - first_);
}

QVariant TableRows::data(const QModelIndex& index, int role) const {
    const MarkdownTableModel* shown = table();
    const std::size_t row = first_ + std::size_t(index.row());
    // The table's rows change before the heights do, which wait for relayout(), so the row is
    // checked against both.
    if (!index.isValid() || !shown || row >= last_ || int(row) >= shown->rowCount() || row >= heights_.size())
        return {};
    switch (role) {
    case CellsRevisionRole:
        return cellsRevision_;
    case StripedRole:
        // Taken from the table's row rather than the list row, so a stripe stays put while rows
        // above it come and go.
        return isStriped(row);
    case RuleAboveRole:
        return row > 0;
    case TopRole:
        // Summed from the tree at each read, so no top is stored that could go stale.
        return heights_.top(row);
    case RowRole:
        return int(row);
    case TextHeightRole:
        return row < textHeights_.size() ? textHeights_[row] : 0.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> TableRows::roleNames() const {
    return {{CellsRevisionRole, "cellsRevision"},
            {StripedRole, "striped"},
            {RuleAboveRole, "ruleAbove"},
            {TopRole, "rowTop"},
            {RowRole, "row"},
            {TextHeightRole, "textHeight"}};
}

} // namespace kestrune
