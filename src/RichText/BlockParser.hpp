#pragma once

#include "RichText/MarkdownBlock.hpp"

#include <string_view>
#include <vector>

namespace kestrune::TWMarkdownText {

// The blocks of a whole markdown text in document order. Pure, linear in the text, never fails; a
// blank text has no blocks.
std::vector<MDBlock> parseBlocks(std::string_view text);

} // namespace kestrune::TWMarkdownText

namespace kestrune {

// The cheap test the scrollback cards use before rendering a text as markdown: a fence, a heading, a
// table, a list line or a bold span.
bool looksLikeMarkdown(std::string_view text);

} // namespace kestrune
