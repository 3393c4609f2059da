#pragma once

#include "RichText/MarkdownBlock.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line shapes the block parser recognises. Each takes a line trimmed of white space (not line
// breaks) unless it says otherwise.
namespace kestrune::TWMarkdownText {

bool startsWithFence(std::string_view trimmedLine);
// "---", "***", "___", or three or more of "-", "*", "_" mixed with spaces and nothing else.
bool isRule(std::string_view trimmedLine);
// One to six "#", then a space or tab and a non-empty text.
std::optional<Heading> parseHeading(std::string_view trimmedLine);
// Cells between pipes; a pipe inside backticks belongs to its cell. Always at least one cell.
std::vector<std::string> tableCells(std::string_view row);
// Adds the row's cells, as tableCells gives them, as a new row of the body.
void appendTableRow(TableBody::Builder& body, std::string_view row);
// How many cells tableCells gives, without building them.
std::size_t tableCellCount(std::string_view row);
// Whether tableCells gives more than one cell.
bool hasSeveralTableCells(std::string_view row);
bool isTableRow(std::string_view trimmedLine);
bool isTableSeparator(std::string_view trimmedLine);
bool isBulletItem(std::string_view trimmedLine);
// The item's text and task box; `indent` is left at 0 for the caller.
MDListItem bulletItem(std::string_view trimmedLine);
// Leading white space of the untrimmed line: a space counts 1, a tab 4; halved, at most 6.
int indentLevel(std::string_view line);
bool isOrderedItem(std::string_view trimmedLine);
std::string orderedItemText(std::string_view trimmedLine);
// Trims, then drops "$$" at both ends and "\[" / "\]", then trims again.
std::string stripMathDelimiters(std::string_view text);

} // namespace kestrune::TWMarkdownText
