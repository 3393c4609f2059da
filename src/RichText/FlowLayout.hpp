#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace kestrune {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// Places children left to right and wraps them onto further rows when the width runs out, like words.
struct TWFlowLayout {
    double spacing = 0;
    double lineSpacing = 0;

    // A child's size for a proposed width (none: its ideal size).
    using Measure = std::function<Size(std::optional<double> width)>;

    struct Arrangement {
        std::vector<Point> origins;
        std::vector<Size> sizes;
        Size total;
        bool operator==(const Arrangement&) const = default;
    };

    // Each child at its ideal size, or measured again at the proposed width when wider than it; a child
    // that does not fit what is left of a row starts the next one. No proposed width (or an infinite
    // one) keeps every child in one row.
    Arrangement arrange(std::optional<double> proposedWidth, const std::vector<Measure>& children) const;
    Size sizeThatFits(std::optional<double> proposedWidth, const std::vector<Measure>& children) const {
        return arrange(proposedWidth, children).total;
    }
};

} // namespace kestrune
