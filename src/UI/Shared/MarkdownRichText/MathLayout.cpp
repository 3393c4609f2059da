/*
 * Turns the source of a formula into text pieces and bars at fixed positions, so painting needs no
 * measuring. `layoutMath` unescapes entities, splits the source into tokens and lays them out as
 * one row. Each token becomes a box, with groups and fractions laying out their own tokens as rows
 * in turn. Every box counts from its own top left corner, and its parent shifts it into place,
 * until a single box is left to be padded.
 */
#include "UI/Shared/MarkdownRichText/MathLayout.hpp"

#include "RichText/MathMetrics.hpp"
#include "RichText/MathTokens.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"

#include <QFontMetricsF>

#include <algorithm>

namespace kestrune {

namespace {

// A laid-out piece with its own origin at the top left.
struct Box {
    QSizeF size;
    std::vector<MathLayout::Glyph> glyphs;
    std::vector<QRectF> bars;

    // Shifts add up as boxes nest: a glyph at (2, 10) in a child taken at (5, 3) lands at (7, 13).
    // `size` is left untouched, so the caller must set it itself.
    void take(const Box& child, QPointF at) {
        for (MathLayout::Glyph glyph : child.glyphs) {
            glyph.baseline += at;
            glyphs.push_back(std::move(glyph));
        }
        for (const QRectF& bar : child.bars) {
            bars.push_back(bar.translated(at));
        }
    }
};

class Layout {
  public:
    Layout(bool display, TWDetailTextSize textSize) : display_(display), textSize_(textSize) {}

    // Takes two passes, because no child can be centred before the tallest is known. Children 20
    // and 10 high give a row 20 high, with the second starting at 5.
    Box row(const std::vector<TWMathToken>& tokens) const {
        std::vector<Box> children;
        children.reserve(tokens.size());
        double height = 0;
        for (const TWMathToken& token : tokens) {
            children.push_back(box(token));
            height = std::max(height, children.back().size.height());
        }
        Box result;
        double x = 0;
        const double spacing = mathMetrics::rowSpacing(display_);
        for (const Box& child : children) {
            result.take(child, {x, (height - child.size.height()) / 2});
            x += child.size.width() + spacing;
        }
        // The loop adds spacing after the last child too, so it is taken off again: widths 10 and
        // 6 with spacing 2 end at 20 and give 18. An empty row needs its own case, or its width
        // would be negative.
        result.size = {children.empty() ? 0 : x - spacing, height};
        return result;
    }

  private:
    Box box(const TWMathToken& token) const {
        switch (token.kind) {
        case TWMathToken::Kind::space:
            // Has a size but nothing to draw; it only pushes the next box along.
            return Box{{mathMetrics::spaceWidth(display_), mathMetrics::spaceHeight}, {}, {}};
        case TWMathToken::Kind::group:
            return row(token.first);
        case TWMathToken::Kind::frac:
            return fraction(row(token.first), row(token.second));
        case TWMathToken::Kind::op:
            return glyph(token, mathMetrics::operatorPadding(display_));
        default:
            return glyph(token, 0);
        }
    }

    // The padding is added on both sides of the text. The height is the font's full height, not
    // that of the characters, so glyphs of one font centred in a row share a baseline.
    Box glyph(const TWMathToken& token, double padding) const {
        const QFont font = Theme::font(mathMetrics::tokenFont(token.kind, display_, textSize_));
        const QFontMetricsF metrics(font);
        const QString text = QString::fromStdString(token.value);
        Box result;
        result.size = {metrics.horizontalAdvance(text) + 2 * padding, metrics.height()};
        result.glyphs.push_back({text, font, {padding, metrics.ascent()}});
        return result;
    }

    // The narrower part is centred over the wider one. With a numerator 10 by 12, a denominator 30
    // by 12, a gap of 3 and a bar of 1, the numerator starts at x 10, the bar at y 15 and the
    // denominator at y 19, for a size of 30 by 31.
    Box fraction(const Box& numerator, const Box& denominator) const {
        const double width = std::max(numerator.size.width(), denominator.size.width());
        const double bar = mathMetrics::fractionBarThickness(display_);
        const double gap = mathMetrics::fractionSpacing;
        Box result;
        result.take(numerator, {(width - numerator.size.width()) / 2, 0});
        const double barTop = numerator.size.height() + gap;
        result.bars.push_back({0, barTop, width, bar});
        result.take(denominator, {(width - denominator.size.width()) / 2, barTop + bar + gap});
        result.size = {width, barTop + bar + gap + denominator.size.height()};
        return result;
    }

    bool display_;
    TWDetailTextSize textSize_;
};

} // namespace

MathLayout layoutMath(std::string_view source, bool display, TWDetailTextSize textSize) {
    const std::vector<TWMathToken> tokens = TWMathToken::tokenize(unescapeMathEntities(source));
    const Box content = Layout(display, textSize).row(tokens);
    const double horizontal =
        display ? mathMetrics::displayHorizontalPadding : mathMetrics::inlineHorizontalPadding;
    const double vertical =
        display ? mathMetrics::displayVerticalPadding : mathMetrics::inlineVerticalPadding;
    Box padded;
    padded.take(content, {horizontal, vertical});
    return MathLayout{std::move(padded.glyphs),
                      std::move(padded.bars),
                      {content.size.width() + 2 * horizontal, content.size.height() + 2 * vertical}};
}

} // namespace kestrune
