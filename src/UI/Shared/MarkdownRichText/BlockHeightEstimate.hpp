#pragma once

#include "RichText/MarkdownBlock.hpp"

namespace kestrune {

// What a block's estimated height is made of: the width it wraps at and its text's line height and
// average character width.
struct TextMeasure {
    double width = 0;
    double lineHeight = 0;
    double characterWidth = 0;
};

// About the height a block takes when made: its text wrapped at the average character width, a
// line per code line, a row per table row. A block not yet made holds its place in a long answer at
// this height; once made it keeps its own.
double estimatedHeight(const TWMarkdownText::MDBlock& block, const TextMeasure& measure);

} // namespace kestrune
