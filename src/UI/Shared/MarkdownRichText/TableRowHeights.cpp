/*
 * Keeps row heights as partial sums in a tree indexed from 1, where i & (~i + 1) is the lowest set
 * bit of i and gives the step between related entries. Changing a row walks up the entries that
 * cover it, summing walks down, and a search by place descends by halving steps.
 */
#include "UI/Shared/MarkdownRichText/TableRowHeights.hpp"

#include <algorithm>
#include <bit>

namespace kestrune {

void TableRowHeights::assign(const std::vector<double>& heights) {
    sums_.assign(heights.size() + 1, 0.0);
    sums_.shrink_to_fit();
    for (std::size_t i = 1; i <= heights.size(); ++i) {
        sums_[i] += heights[i - 1];
        // The next entry that covers this one; passing each finished sum on builds the tree in one
        // pass.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= heights.size())
            sums_[parent] += sums_[i];
    }
}

void TableRowHeights::set(std::size_t row, double height) {
    const double change = height - this->height(row);
    for (std::size_t i = row + 1; i < sums_.size(); i += i & (~i + 1))
        sums_[i] += change;
}

double TableRowHeights::top(std::size_t row) const {
    double sum = 0;
    for (std::size_t i = row; i > 0; i -= i & (~i + 1))
        sum += sums_[i];
    return sum;
}

std::size_t TableRowHeights::rowAt(double y) const {
    if (size() == 0)
        return 0;
    // Descends the tree for the most rows whose heights sum to no more than `y`.
    std::size_t rows = 0;
    double above = 0;
    // For heights 10, 20, 30 and y = 30, step 2 takes two rows and step 1 would pass y, so row 2
    // is found.
    for (std::size_t step = std::bit_floor(size()); step > 0; step >>= 1) {
        const std::size_t next = rows + step;
        if (next <= size() && above + sums_[next] <= y) {
            rows = next;
            above += sums_[next];
        }
    }
    return std::min(rows, size() - 1);
}

} // namespace kestrune
