/*
 * Wraps children in a single pass: a running position moves right past each child and drops by the
 * row's tallest child when a new row starts.
 */
#include "RichText/FlowLayout.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

TWFlowLayout::Arrangement TWFlowLayout::arrange(std::optional<double> proposedWidth,
                                                const std::vector<Measure>& children) const {
    std::optional<double> bound;
    if (proposedWidth && std::isfinite(*proposedWidth))
        bound = proposedWidth;
    Arrangement result;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    double totalWidth = 0;
    for (const Measure& measure : children) {
        Size size = measure(std::nullopt);
        if (bound && size.width > *bound)
            size = measure(*bound);
        // The x > 0 test keeps a child wider than the bound from leaving an empty row. At bound
        // 100 and spacing 10, a 40 wide child after a 60 wide one wraps, since 70 + 40 is 110.
        if (bound && x > 0 && x + size.width > *bound) {
            y += rowHeight + lineSpacing;
            rowHeight = 0;
            x = 0;
        }
        result.origins.push_back({x, y});
        result.sizes.push_back(size);
        rowHeight = std::max(rowHeight, size.height);
        x += size.width + spacing;
        // x already includes a trailing gap, which does not count as width.
        totalWidth = std::max(totalWidth, x - spacing);
    }
    if (!children.empty())
        result.total = {totalWidth, y + rowHeight};
    return result;
}

} // namespace kestrune
