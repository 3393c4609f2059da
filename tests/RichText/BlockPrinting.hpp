/*
 * Declares what GoogleTest prints when a block comparison fails. It calls PrintTo for a value it
 * has to show, and finds these overloads because they sit in the namespace of the block types.
 */
#pragma once

#include "RichText/MarkdownBlock.hpp"

#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for blocks (found by argument-dependent lookup).
namespace kestrune::TWMarkdownText {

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

namespace kestrune::testkit {

// Takes a whole block list, so a failed streaming comparison can show actual and expected blocks
// one after the other.
std::string describe(const std::vector<TWMarkdownText::MDBlock>& blocks);

} // namespace kestrune::testkit
