/*
 * Guesses how tall a Markdown block will be from its text and a few measurements, without laying
 * it out. Prose is wrapped by an average character width, while code and formulas count their own
 * line breaks; fixed amounts stand for padding and pictures.
 */
#include "UI/Shared/MarkdownRichText/BlockHeightEstimate.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kestrune {

using namespace TWMarkdownText;

namespace {

// Lines a prose text wraps to: each of its own lines at least one.
double wrappedLines(std::string_view text, const TextMeasure& measure) {
    // A width of 600 at 7.5 per character gives 80 to a line. The minimums keep a zero width from
    // causing a division by zero.
    const double perLine = std::max(1.0, std::floor(measure.width / std::max(1.0, measure.characterWidth)));
    double lines = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // Lengths are in bytes, so text with multi-byte characters is estimated longer than it
        // looks. An empty line still counts as one.
        lines += std::max(1.0, std::ceil(double(end - start) / perLine));
        start = end + 1;
    }
    return lines;
}

double countLines(std::string_view text) {
    return double(std::count(text.begin(), text.end(), '\n') + 1);
}

// The padding and chrome around a block of its kind (a code block's bar, a table's cell padding).
constexpr double codeChrome = 48;
constexpr double tableRowPadding = 14;
constexpr double headingScale = 1.4;
constexpr double dividerHeight = 17;
constexpr double pictureHeight = 220;

} // namespace

double estimatedHeight(const MDBlock& block, const TextMeasure& measure) {
    const double line = measure.lineHeight;
    // With a line height of 20, a level 1 heading on one line gives 1.4 × 20 + 10 = 38.
    if (const auto* heading = std::get_if<Heading>(&block))
        return headingScale * line * wrappedLines(heading->text, measure) + (heading->level <= 2 ? 10 : 4);
    if (const auto* paragraph = std::get_if<Paragraph>(&block))
        return line * wrappedLines(paragraph->text, measure);
    if (const auto* quote = std::get_if<Quote>(&block))
        return line * wrappedLines(quote->text, measure);
    if (const auto* list = std::get_if<List>(&block)) {
        double height = 0;
        for (const MDListItem& item : list->items)
            height += line * wrappedLines(item.text, measure) + 7;
        return height;
    }
    if (const auto* code = std::get_if<Code>(&block))
        return line * countLines(code->code) + codeChrome;
    // The extra row is the header: 3 rows at a line height of 20 give 4 × 34 = 136.
    if (const auto* table = std::get_if<Table>(&block))
        return double(table->rows.size() + 1) * (line + tableRowPadding);
    if (const auto* math = std::get_if<Math>(&block))
        return 2 * line * countLines(math->source);
    if (std::holds_alternative<Divider>(block))
        return dividerHeight;
    // Reached by whatever block kind was not matched above.
    return pictureHeight;
}

} // namespace kestrune
