/*
 * Text of printable ASCII alone is summed from a table the constructor fills once; any other text
 * is shaped by the font metrics. Both public measurements first turn the source into its shown
 * text, and lines() fills lines greedily with the same width function, so the two agree on what
 * fits on one line.
 */
#include "UI/Shared/MarkdownRichText/TableTextMeasure.hpp"

#include "UI/Shared/MarkdownRichText/InlineContent.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

constexpr char firstPrintable = ' ';
constexpr char lastPrintable = '~';

bool isPrintableAscii(char c) {
    return c >= firstPrintable && c <= lastPrintable;
}

// Characters that may start inline markdown, an entity or an escape: only a cell holding one is
// converted before it is measured.
bool mayHoldMarkdown(std::string_view text) {
    return text.find_first_of("*_`[]<>\\$~&!") != std::string_view::npos;
}

} // namespace

TableTextMeasure::TableTextMeasure(const QFont& font) : metrics_(font) {
    // The bounds fix the array's size in the header: 126 - 32 + 1 = 95 characters.
    for (char c = firstPrintable; c <= lastPrintable; ++c)
        printable_[std::size_t(c - firstPrintable)] = metrics_.horizontalAdvance(QChar(c));
}

std::string TableTextMeasure::shownText(std::string_view cellSource) {
    if (!mayHoldMarkdown(cellSource))
        return std::string(cellSource);
    return inlineContentOnTheSpot(cellSource)->attributed.text;
}

double TableTextMeasure::shownAdvance(std::string_view shown) const {
    double width = 0;
    for (char c : shown) {
        // A single other character, be it a tab or a byte of UTF-8, drops the sum and has the
        // whole text shaped, since a lone byte has no width of its own.
        if (!isPrintableAscii(c))
            return metrics_.horizontalAdvance(QString::fromUtf8(shown.data(), qsizetype(shown.size())));
        width += printable_[std::size_t(c - firstPrintable)];
    }
    return width;
}

double TableTextMeasure::advance(std::string_view cellSource) const {
    return shownAdvance(shownText(cellSource));
}

int TableTextMeasure::lines(std::string_view cellSource, double width) const {
    const std::string shown = shownText(cellSource);
    // An empty cell still takes one line. Past this point the width is positive, so dividing by it
    // is defined.
    if (width <= 0 || shownAdvance(shown) <= width)
        return 1;
    const double space = printable_[0];
    int lines = 1;
    double line = 0;
    std::size_t start = 0;
    while (start < shown.size()) {
        const std::size_t end = std::min(shown.find(' ', start), shown.size());
        const double word = shownAdvance(std::string_view(shown).substr(start, end - start));
        if (line > 0 && line + space + word <= width) {
            line += space + word;
        } else {
            if (line > 0)
                ++lines;
            // A word wider than the line breaks anywhere.
            const double wraps = std::max(0.0, std::ceil(word / width) - 1);
            // At width 100 a word of 250 takes ceil(2.5) - 1 = 2 extra lines and leaves 50 on the
            // last. An empty word, as before a leading space, would give -1, hence the maximum
            // with 0.
            lines += int(wraps);
            line = word - wraps * width;
        }
        start = end + 1;
    }
    return lines;
}

} // namespace kestrune
