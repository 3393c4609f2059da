#pragma once

#include <cstddef>
#include <vector>

namespace kestrune {

// The heights of a long table's rows and where each stands, kept so a row's new height, a row's
// top and the row at a place are each found in logarithmic time however many rows there are. Only
// the sums are held: a row's height is the difference of two tops.
class TableRowHeights {
  public:
    // The rows' heights, in order.
    void assign(const std::vector<double>& heights);
    void set(std::size_t row, double height);

    std::size_t size() const { return sums_.empty() ? 0 : sums_.size() - 1; }
    double height(std::size_t row) const { return top(row + 1) - top(row); }
    // The sum of the heights of the rows above `row` (every row's for `size()`).
    double top(std::size_t row) const;
    double total() const { return top(size()); }
    // The row that holds `y`: the first row for a place above it, the last for one below.
    std::size_t rowAt(double y) const;

  private:
    // A Fenwick tree over the heights: entry i sums the heights of the rows (i - lowbit(i), i].
    std::vector<double> sums_;
};

} // namespace kestrune
