#pragma once

#include "RichText/DetailTextSize.hpp"

#include <QFont>
#include <QRectF>
#include <QString>

#include <string_view>
#include <vector>

namespace kestrune {

// Math placed for drawing: its tokens (from the rich text engine's tokenizer) as text at positions,
// fractions stacked over their bars, rows centred on each other, with the padding of an inline or a
// display formula included.
struct MathLayout {
    struct Glyph {
        QString text;
        QFont font;
        // Where the text's baseline starts.
        QPointF baseline;
    };
    std::vector<Glyph> glyphs;
    std::vector<QRectF> bars;
    QSizeF size;
};

MathLayout layoutMath(std::string_view source, bool display, TWDetailTextSize textSize);

} // namespace kestrune
