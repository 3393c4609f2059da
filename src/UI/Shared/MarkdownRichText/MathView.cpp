/*
 * Keeps a formula laid out and paints it from that stored layout. A new source, display mode or
 * text size lays it out again, while a new colour only repaints, as it moves nothing.
 */
#include "UI/Shared/MarkdownRichText/MathView.hpp"

#include "RichText/MathMetrics.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"

#include <QPainter>

namespace kestrune {

MathView::MathView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void MathView::setSource(const QString& source) {
    if (source != source_) {
        source_ = source;
        relayout();
    }
}

void MathView::setDisplay(bool display) {
    if (display != display_) {
        display_ = display;
        relayout();
    }
}

void MathView::setTextSize(Enums::DetailTextSize textSize) {
    if (textSize != textSize_) {
        textSize_ = textSize;
        relayout();
    }
}

void MathView::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        update();
        emit colorChanged();
    }
}

double MathView::fontSize() const {
    const TWDetailTextSize size = Theme::textSize(textSize_);
    return display_ ? mathMetrics::displayFontSize(size) : mathMetrics::inlineFontSize(size);
}

// The layout comes first, since the implicit size is read from it. `sourceChanged` serves the
// source, display, text size and font size properties alike.
void MathView::relayout() {
    layout_ = layoutMath(source_.toStdString(), display_, Theme::textSize(textSize_));
    setImplicitSize(layout_.size.width(), layout_.size.height());
    update();
    emit sourceChanged();
}

void MathView::paint(QPainter* painter) {
    // A display formula stands centred in its width.
    const double left = display_ ? std::max(0.0, (width() - layout_.size.width()) / 2) : 0;
    // A formula wider than the item starts at 0 and runs over on the right, instead of losing its
    // beginning.
    painter->translate(left, 0);
    painter->setPen(color_);
    for (const MathLayout::Glyph& glyph : layout_.glyphs) {
        painter->setFont(glyph.font);
        painter->drawText(glyph.baseline, glyph.text);
    }
    QColor bar = color_;
    // Multiplied rather than set, so a translucent text colour keeps its own share of transparency
    // in the bars.
    bar.setAlphaF(bar.alphaF() * float(mathMetrics::fractionBarOpacity));
    for (const QRectF& rect : layout_.bars) {
        painter->fillRect(rect, bar);
    }
}

} // namespace kestrune
