#pragma once

#include "RichText/Appearance.hpp"
#include "RichText/Colour.hpp"
#include "RichText/DetailTextSize.hpp"
#include "RichText/TableBody.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::TWMarkdownTable {

enum class ColumnAlignment { leading, trailing };

// Per header: trailing when every non-empty, non-dash cell of the column reads as a number or
// quantity, leading otherwise (and for a column no row reaches).
std::vector<ColumnAlignment> columnAlignments(const std::vector<std::string>& headers,
                                              const TWMarkdownText::TableBody& rows);

// A figure with optional sign or "≈"/"~", thousands commas and decimals, a unit (%, min, hour(s),
// hr(s), x, ×; any case) and an annotation after "(", "→", "-" or "~". The whole trimmed cell counts.
bool isNumericCell(std::string_view trimmedCell);

enum class Mode {
    // Fewer than five columns: the grid fills the width.
    fill,
    // Five or more: columns keep their natural width, at least 88 points, and scroll sideways.
    scroll,
};
Mode mode(std::size_t headerCount);
inline constexpr double scrollColumnMinWidth = 88;

// The second, fourth … body rows are striped.
bool isStriped(std::size_t row);
// Rules stand between body rows, not after the last.
bool hasRuleAfter(std::size_t row, std::size_t rowCount);

// The table as text to paste into a sheet: one line per row, the header's first, each cell's shown
// text (its markup read) and tabs between them; a tab or line break within a cell becomes a space.
std::string tabSeparatedText(const std::vector<std::string>& headers, const TWMarkdownText::TableBody& rows);
// The table as markdown that reads back as the same table: the header row, a rule, the body rows,
// each as wide as the header.
std::string markdownText(const std::vector<std::string>& headers, const TWMarkdownText::TableBody& rows);

Colour border(ColorScheme scheme);
Colour headerFill(ColorScheme scheme);
Colour stripe(ColorScheme scheme);
// Between body rows: the border colour at a further 0.7.
Colour rowRule(ColorScheme scheme);
FontSpec headerFont(TWDetailTextSize textSize);
FontSpec bodyFont(TWDetailTextSize textSize);

inline constexpr double cellHorizontalPadding = 12;
inline constexpr double cellVerticalPadding = 8;
inline constexpr double bodyCellMinHeight = 28;
inline constexpr double cornerRadius = 10;
inline constexpr double ruleThickness = 0.5;

} // namespace kestrune::TWMarkdownTable
