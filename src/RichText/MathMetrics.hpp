#pragma once

#include "RichText/DetailTextSize.hpp"
#include "RichText/MathTokens.hpp"

namespace kestrune::mathMetrics {

// Math follows the chat text size: 12 points inline and 16 in display at medium.
double inlineFontSize(TWDetailTextSize textSize);
double displayFontSize(TWDetailTextSize textSize);

// The font of one token. Every glyph takes its size from the table above, so math grows with the
// chat text like the prose around it; numbers and operators in display math are a title step larger
// (15/13, the title-3 style over the body style).
FontSpec tokenFont(TWMathToken::Kind kind, bool display, TWDetailTextSize textSize);

// Points between tokens in a row.
double rowSpacing(bool display);
// Horizontal padding either side of an operator.
double operatorPadding(bool display);
// The gap a space token leaves.
double spaceWidth(bool display);
inline constexpr double spaceHeight = 1;
// A fraction: numerator, bar, denominator.
inline constexpr double fractionSpacing = 3;
double fractionBarThickness(bool display);
inline constexpr double fractionBarOpacity = 0.75;
// Around an inline formula and a display formula.
inline constexpr double inlineHorizontalPadding = 3;
inline constexpr double inlineVerticalPadding = 1;
inline constexpr double displayHorizontalPadding = 16;
inline constexpr double displayVerticalPadding = 10;

} // namespace kestrune::mathMetrics
