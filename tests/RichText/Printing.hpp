/*
 * Declares the printers GoogleTest uses for blocks, runs, spans and math tokens, with two helpers
 * for tests that build their own text. Include it wherever such values are compared: without a
 * visible PrintTo, GoogleTest falls back to its default output, often a byte dump.
 */
#pragma once

#include "RichText/AttributedText.hpp"
#include "RichText/InlineRuns.hpp"
#include "RichText/MarkdownBlock.hpp"
#include "RichText/MathTokens.hpp"
#include "RichText/RichInline.hpp"

#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for rich-text values (found by argument-dependent lookup).
namespace kestrune::TWMarkdownText {

// A printer must stay in the namespace of its type, or the lookup by argument will not find it.
void PrintTo(const MDListItem& item, std::ostream* os);
void PrintTo(const Heading& block, std::ostream* os);
void PrintTo(const Paragraph& block, std::ostream* os);
void PrintTo(const List& block, std::ostream* os);
void PrintTo(const Code& block, std::ostream* os);
void PrintTo(const Quote& block, std::ostream* os);
void PrintTo(const Table& block, std::ostream* os);
void PrintTo(const Math& block, std::ostream* os);
void PrintTo(const Image& block, std::ostream* os);
void PrintTo(const Document& block, std::ostream* os);
void PrintTo(const Divider& block, std::ostream* os);

} // namespace kestrune::TWMarkdownText

namespace kestrune {

void PrintTo(const TWInlineRun& run, std::ostream* os);
void PrintTo(const TextSpan& span, std::ostream* os);
void PrintTo(const AttributedText& text, std::ostream* os);
void PrintTo(const RichInlinePiece& piece, std::ostream* os);
void PrintTo(const TWMathToken& token, std::ostream* os);

} // namespace kestrune

namespace kestrune::testkit {

// Writes to the stream given and does not keep the pointer.
void quoted(const std::string& text, std::ostream* os);
// Gives one line per block, each ended by a line break, and an empty string for no blocks.
std::string describe(const std::vector<TWMarkdownText::MDBlock>& blocks);

} // namespace kestrune::testkit
