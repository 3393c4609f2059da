/*
 * Supplies the sizes, fonts and gaps for laying out math, with a flag choosing between inline and
 * display values. Font sizes scale with the chat text size, while gaps and bar thickness are fixed
 * points.
 */
#include "RichText/MathMetrics.hpp"

namespace kestrune::mathMetrics {

namespace {

constexpr double titleStep = 15.0 / 13.0;

} // namespace

double inlineFontSize(TWDetailTextSize textSize) {
    return textSize.scaled(12);
}

double displayFontSize(TWDetailTextSize textSize) {
    return textSize.scaled(16);
}

FontSpec tokenFont(TWMathToken::Kind kind, bool display, TWDetailTextSize textSize) {
    using Kind = TWMathToken::Kind;
    FontSpec font{.pointSize = display ? displayFontSize(textSize) : inlineFontSize(textSize)};
    if (display)
        font.design = FontDesign::serif;
    if (kind == Kind::number) {
        font.weight = FontWeight::medium;
        font.monospacedDigits = true;
    }
    if (kind == Kind::ident)
        font.italic = true;
    // The step multiplies the size already scaled, so a display number at medium is 16 × 15/13,
    // about 18.5 points.
    if (display && (kind == Kind::number || kind == Kind::op))
        font.pointSize *= titleStep;
    return font;
}

double rowSpacing(bool display) {
    return display ? 6 : 3;
}

// This adds to the row spacing: a display operator stands 6 + 2 = 8 points from its neighbour, an
// inline one just 3.
double operatorPadding(bool display) {
    return display ? 2 : 0;
}

double spaceWidth(bool display) {
    return display ? 8 : 4;
}

double fractionBarThickness(bool display) {
    return display ? 1 : 0.75;
}

} // namespace kestrune::mathMetrics
