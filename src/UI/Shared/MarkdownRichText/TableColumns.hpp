#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <vector>

namespace kestrune {

// The columns of a table that lie in or near the view it scrolls sideways in, as a list model shared
// by the header and every made row, so a table of any width makes the cells of a screen or two and a
// sideways scroll makes only the columns it brings near. Each column knows where it starts and how
// wide it is.
class TableColumns : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the table's rows")

    // Whether every column of the table is made.
    Q_PROPERTY(bool allMade READ allMade NOTIFY allMadeChanged)

  public:
    enum Role {
        // The column's index in the table.
        ColumnRole = Qt::UserRole + 1,
        LeftRole,
        WidthRole,
    };

    explicit TableColumns(QObject* parent = nullptr);

    // The columns' widths, in order; the made columns keep their places where they still exist.
    void setWidths(const std::vector<double>& widths);
    // Makes the columns that reach into [left, right) of the table's width, at most `most` of them,
    // and lets go of the others.
    void show(double left, double right, std::size_t most);
    void showNone() { showRange(first_, first_); }

    bool allMade() const { return first_ == 0 && last_ == widths_.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void allMadeChanged();

  private:
    // The column that holds `x`: the first for a place before it, the last for one after.
    std::size_t columnAt(double x) const;
    void showRange(std::size_t first, std::size_t last);

    std::vector<double> widths_;
    // Where each column starts, and the table's width last.
    std::vector<double> lefts_{0.0};
    // The made columns: [first_, last_).
    std::size_t first_ = 0;
    std::size_t last_ = 0;
};

} // namespace kestrune
