#pragma once

#include "UI/Shared/MarkdownRichText/TableColumns.hpp"
#include "UI/Shared/MarkdownRichText/TableRowHeights.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace kestrune {

class MarkdownTableModel;

// The body rows of a table that lie in or near the view it scrolls in, as a list model, so a table
// of any length makes the rows of a screen or two, and of any width the columns of a screen or two
// (`columns`). Its column widths and every row's height and top are taken from the cells' text with
// the fonts' metrics, never from made items; a made row tells its true height (`measured`), which
// stands while it stays made. Before each frame is synchronised it finds the block's nearest clipping
// ancestor (else the window) and the clipping items between the block and its body (the sideways
// scroll), and makes the rows and columns within a margin of what they leave visible, letting go of
// the rest.
class TableRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrune::MarkdownTableModel* table READ table WRITE setTable NOTIFY tableChanged)
    // The table's block: the view it scrolls in is looked for from its parent up.
    Q_PROPERTY(QQuickItem* blockItem READ blockItem WRITE setBlockItem NOTIFY blockItemChanged)
    // The item the rows stand in, at their tops.
    Q_PROPERTY(QQuickItem* bodyItem READ bodyItem WRITE setBodyItem NOTIFY bodyItemChanged)
    // The width a table that fills its view shares among its columns.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    // The chat text size the cells are drawn at.
    Q_PROPERTY(int textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
    // One width per column.
    Q_PROPERTY(QVariantList widths READ widths NOTIFY widthsChanged)
    Q_PROPERTY(qreal bodyHeight READ bodyHeight NOTIFY bodyHeightChanged)
    // The part of the body in or near the view, the reach of the made rows: what runs along the
    // whole body is drawn over this part only, so no drawn item grows with the table. The whole body
    // until the view is first found.
    Q_PROPERTY(qreal shownTop READ shownTop NOTIFY shownChanged)
    Q_PROPERTY(qreal shownBottom READ shownBottom NOTIFY shownChanged)
    // The columns in or near the view, shared by the header and every made row.
    Q_PROPERTY(kestrune::TableColumns* columns READ columns CONSTANT)
    // The header row's height as its text measures, every column's counted.
    Q_PROPERTY(qreal headerTextHeight READ headerTextHeight NOTIFY bodyHeightChanged)

  public:
    enum Role {
        // Changes as the row's cells do: its made cells read them again (`cellAt`).
        CellsRevisionRole = Qt::UserRole + 1,
        StripedRole,
        RuleAboveRole,
        // Where the row stands in the body.
        TopRole,
        // The row's index in the table.
        RowRole,
        // The row's height as its text measures, every column's counted, so a row keeps the height
        // of a tall cell that is not made.
        TextHeightRole,
    };

    explicit TableRows(QObject* parent = nullptr);
    ~TableRows() override;

    MarkdownTableModel* table() const;
    void setTable(MarkdownTableModel* table);
    QQuickItem* blockItem() const { return block_.data(); }
    void setBlockItem(QQuickItem* block);
    QQuickItem* bodyItem() const { return body_.data(); }
    void setBodyItem(QQuickItem* body);
    qreal availableWidth() const { return availableWidth_; }
    void setAvailableWidth(qreal width);
    int textSize() const { return textSize_; }
    void setTextSize(int textSize);
    QVariantList widths() const;
    qreal bodyHeight() const { return heights_.total(); }
    qreal shownTop() const { return shownTop_; }
    qreal shownBottom() const { return std::min(shownBottom_, bodyHeight()); }
    TableColumns* columns() { return &columns_; }
    qreal headerTextHeight() const { return headerTextHeight_; }

    // A made row's true height.
    Q_INVOKABLE void measured(int row, qreal height);
    // The row at `y` in the body: the first for a place above it, the last for one below.
    Q_INVOKABLE int rowAt(qreal y) const { return heights_.size() == 0 ? -1 : int(heights_.rowAt(y)); }
    // A body cell's InlineContent, empty past its row's end.
    Q_INVOKABLE QVariant cellAt(int row, int column) const;

    // Makes the rows in or near the view and lets go of the others.
    void update();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void tableChanged();
    void blockItemChanged();
    void bodyItemChanged();
    void availableWidthChanged();
    void textSizeChanged();
    void widthsChanged();
    void bodyHeightChanged();
    void shownChanged();

  private:
    void watchWindow();
    // Takes the widths and the heights from the text again, for the rows from `row` on (every row
    // when the widths change); a made row keeps the height it told.
    void relayout(std::size_t row);
    void tableRowsChanged(std::size_t from);
    void tableCellsChanged(int first, int last);
    // Keeps only the made rows the table still has.
    void clampTo(std::size_t count);
    void showRange(std::size_t first, std::size_t last);
    void topsChangedAfter(std::size_t row);
    void setShown(qreal top, qreal bottom);

    QPointer<QObject> table_;
    QPointer<QQuickItem> block_;
    QPointer<QQuickItem> body_;
    qreal availableWidth_ = 0;
    int textSize_ = -1;
    std::vector<double> widths_;
    TableColumns columns_;
    TableRowHeights heights_;
    // Each row's height as its text measures.
    std::vector<double> textHeights_;
    qreal headerTextHeight_ = 0;
    // Counts the changes of the table's cells.
    int cellsRevision_ = 0;
    // The heights made rows told, while they stay made.
    std::unordered_map<std::size_t, double> madeHeights_;
    // The table's first row changed since its last revision.
    std::size_t changedFrom_ = 0;
    // The made rows: [first_, last_).
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    qreal shownTop_ = 0;
    qreal shownBottom_ = std::numeric_limits<qreal>::infinity();
    QMetaObject::Connection frameConnection_;
    QMetaObject::Connection windowConnection_;
};

} // namespace kestrune
