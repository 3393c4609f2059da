/*
 * Keeps one table's headers and body and tells its views what changed each time a newer version
 * arrives. `setTable` is the one place that changes this state: it handles headers first, then
 * rows, then alignments, and announces the revision last, when everything can be read in its new
 * form. Between calls `rowCount_` equals the body's size. Header cells are converted when they
 * change, body cells whenever they are asked for, while colours and fonts come from the shared
 * table style through the theme.
 */
#include "UI/Shared/MarkdownRichText/MarkdownTableModel.hpp"

#include "RichText/MarkdownTable.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Shared/MarkdownRichText/TableTextMeasure.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace kestrune {

using namespace TWMarkdownTable;

namespace {

// Past this a scrolling column wraps instead of growing.
constexpr double widestNaturalColumn = 360;

ColorScheme schemeOf(const Theme* theme) {
    return theme && theme->dark() ? ColorScheme::dark : ColorScheme::light;
}

// A null theme yields an invalid `QColor` here, after `schemeOf` has picked the light scheme for
// it.
QColor resolved(const Theme* theme, const Colour& colour) {
    return theme ? theme->resolve(colour) : QColor();
}

} // namespace

MarkdownTableModel::MarkdownTableModel(QObject* parent) : QAbstractListModel(parent) {}

// The loop runs over the headers, not over the row's own cells, so a short row is filled up with
// empty content and cells beyond the last header are not shown.
QVariantList MarkdownTableModel::cellsAt(std::size_t row) const {
    QVariantList shown;
    for (std::size_t column = 0; column < headers_.size(); ++column) {
        shown.append(cellAt(row, column));
    }
    return shown;
}

QVariant MarkdownTableModel::cellAt(std::size_t row, std::size_t column) const {
    return QVariant::fromValue(inlineContentOnTheSpot(body_.cell(row, column)));
}

QVariant MarkdownTableModel::header(int column) const {
    if (column < 0 || std::size_t(column) >= headers_.size())
        return {};
    return QVariant::fromValue(headers_[std::size_t(column)]);
}

void MarkdownTableModel::setTable(const TWMarkdownText::Table& table) {
    // Raised before the first signal, so a handler of an earlier signal already reads the new
    // number. It goes up on each call, even when the table is equal to the last one.
    ++revision_;
    if (table.headers != headerTexts_) {
        headerTexts_ = table.headers;
        headers_.clear();
        for (const std::string& header : table.headers) {
            headers_.push_back(inlineContentOnTheSpot(header));
        }
        // Every row shows one cell per column.
        if (rowCount_ > 0) {
            // With the old rows gone before `headersChanged`, no row made for the old columns
            // meets the new ones. The count is then 0, so the code below reports no changed rows
            // and inserts the whole new body.
            beginRemoveRows({}, 0, int(rowCount_) - 1);
            body_ = {};
            rowCount_ = 0;
            endRemoveRows();
        }
        emit headersChanged();
    }
    // Must be asked before `body_` is replaced, as it compares the old rows with the new. For 3
    // rows growing to 4 with the third extended, `firstChanged` is 2 and `common` is 3, so row 2
    // is reported as changed and row 3 is then inserted.
    const std::size_t firstChanged = body_.firstDifference(table.rows);
    const std::size_t common = std::min(rowCount_, table.rows.size());
    body_ = table.rows;
    if (firstChanged < common)
        emit dataChanged(index(int(firstChanged)), index(int(common) - 1), {CellsRole});
    if (rowCount_ > body_.size()) {
        beginRemoveRows({}, int(body_.size()), int(rowCount_) - 1);
        rowCount_ = body_.size();
        endRemoveRows();
    } else if (rowCount_ < body_.size()) {
        // The body already holds the new rows, but `rowCount()` and `data()` go by `rowCount_`, so
        // they stay unseen until it is raised between the begin and end calls.
        beginInsertRows({}, int(rowCount_), int(body_.size()) - 1);
        rowCount_ = body_.size();
        endInsertRows();
    }
    std::vector<bool> trailing;
    // Worked out from the whole body each time, since one added row can change the side of a
    // column already shown. The signal goes out only if some column did change.
    for (ColumnAlignment alignment : columnAlignments(table.headers, body_)) {
        trailing.push_back(alignment == ColumnAlignment::trailing);
    }
    if (trailing != trailing_) {
        trailing_ = std::move(trailing);
        emit alignmentsChanged();
    }
    emit revisionChanged();
}

namespace {

void copyToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

} // namespace

// Both copies read the stored source texts, not the converted cells made for the view.
void MarkdownTableModel::copyAsText() const {
    copyToClipboard(TWMarkdownTable::tabSeparatedText(headerTexts_, body_));
}

void MarkdownTableModel::copyAsMarkdown() const {
    copyToClipboard(TWMarkdownTable::markdownText(headerTexts_, body_));
}

QVariantList MarkdownTableModel::headers() const {
    QVariantList list;
    for (const InlineContent& header : headers_) {
        list.append(QVariant::fromValue(header));
    }
    return list;
}

QVariantList MarkdownTableModel::trailing() const {
    QVariantList list;
    for (bool column : trailing_) {
        list.append(column);
    }
    return list;
}

bool MarkdownTableModel::scrolls() const {
    // Depends on the number of columns alone, which is why `headersChanged` is enough to announce
    // it.
    return mode(headers_.size()) == Mode::scroll;
}

// Measures every cell on each call, so the cost grows with the whole table. The header is measured
// in its own font and the body in another, and the wider result counts.
std::vector<double> MarkdownTableModel::naturalWidths(const TableTextMeasure& header,
                                                      const TableTextMeasure& body) const {
    std::vector<double> widths;
    for (std::size_t column = 0; column < headerTexts_.size(); ++column) {
        double widest = header.advance(headerTexts_[column]);
        for (std::size_t row = 0; row < body_.size(); ++row) {
            // A row may have fewer cells than there are headers; a missing cell adds nothing to
            // the width.
            if (column < body_.cellCount(row))
                widest = std::max(widest, body.advance(body_.cell(row, column)));
        }
        // Rounding up keeps a column from ending a fraction narrower than its text. The padding is
        // counted for both sides before the limits apply, so a text 400 wide still gives a column
        // of 360, padding included.
        widths.push_back(std::clamp(std::ceil(widest) + 2 * cellHorizontalPadding, scrollColumnMinWidth,
                                    widestNaturalColumn));
    }
    return widths;
}

QColor MarkdownTableModel::border(Theme* theme) {
    return resolved(theme, TWMarkdownTable::border(schemeOf(theme)));
}

QColor MarkdownTableModel::headerFill(Theme* theme) {
    return resolved(theme, TWMarkdownTable::headerFill(schemeOf(theme)));
}

QColor MarkdownTableModel::stripe(Theme* theme) {
    return resolved(theme, TWMarkdownTable::stripe(schemeOf(theme)));
}

QColor MarkdownTableModel::rowRule(Theme* theme) {
    return resolved(theme, TWMarkdownTable::rowRule(schemeOf(theme)));
}

QFont MarkdownTableModel::headerFont(Enums::DetailTextSize size) {
    return Theme::font(TWMarkdownTable::headerFont(Theme::textSize(size)));
}

QFont MarkdownTableModel::bodyFont(Enums::DetailTextSize size) {
    return Theme::font(TWMarkdownTable::bodyFont(Theme::textSize(size)));
}

int MarkdownTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rowCount_);
}

QVariant MarkdownTableModel::data(const QModelIndex& index, int role) const {
    // Checked against the announced count rather than the body's size, which may already be that
    // of the next version while `setTable` runs.
    if (!index.isValid() || index.row() >= int(rowCount_)) {
        return {};
    }
    const auto row = std::size_t(index.row());
    switch (role) {
    case CellsRole:
        // Converted anew on each request; nothing is kept for the next one.
        return cellsAt(row);
    case StripedRole:
        return isStriped(row);
    case RuleAboveRole:
        return row > 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownTableModel::roleNames() const {
    return {{CellsRole, "cells"}, {StripedRole, "striped"}, {RuleAboveRole, "ruleAbove"}};
}

} // namespace kestrune
