#pragma once

#include <QColor>

#include <array>

namespace kestrune {

// The app icon's drawing, shared by the window's `AppIcon` (its tile through the `icontile` image
// provider) and the desktop icons the build exports, so the launcher shows the icon the window does.
namespace AppIconArtwork {

struct GradientStop {
    double offset;
    QColor colour;
};

// From the tile's bottom-left corner (deep blue) through teal to its top-right one (apricot).
inline const std::array<GradientStop, 3> tileGradient{{
    {0, QColor::fromRgbF(0.18f, 0.22f, 0.55f)},
    {0.5, QColor::fromRgbF(0.35f, 0.78f, 0.88f)},
    {1, QColor::fromRgbF(1.0f, 0.72f, 0.48f)},
}};

// AppIcon.qml's proportions: the tile's default corner radius and the waves symbol's side, as
// fractions of the icon's side, and the symbol's white.
constexpr double cornerFraction = 0.2237;
constexpr double symbolFraction = 0.42;
constexpr double symbolOpacity = 0.92;

} // namespace AppIconArtwork

} // namespace kestrune
