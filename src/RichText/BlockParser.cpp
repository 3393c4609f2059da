/*
 * Turns a whole markdown text into blocks, and separately guesses from a few substrings whether a
 * text is markdown at all. parseBlocks brings line ends to one form, indexes the lines and lets a
 * scanner walk them; looksLikeMarkdown does no parsing.
 */
#include "RichText/BlockParser.hpp"

#include "RichText/BlockScanner.hpp"
#include "RichText/CharacterClasses.hpp"

namespace kestrune::TWMarkdownText {

std::vector<MDBlock> parseBlocks(std::string_view text) {
    // Declared out here because normalized may view it until the scan is done.
    std::string copy;
    std::string_view normalized = text;
    if (text.find('\r') != std::string_view::npos) {
        copy = rich::normalizedLineEnds(text);
        normalized = copy;
    }
    std::vector<MDBlock> blocks;
    if (rich::isBlank(normalized))
        return blocks;
    // The scanner keeps a reference to this vector, so it must outlive the scanner.
    std::vector<std::size_t> lineStarts = rich::lineStartsOf(normalized);
    blocks.reserve(lineStarts.size() / 4 + 1);
    rich::BlockScanner scanner(normalized, lineStarts);
    // A step may take many lines and append several blocks or none; it returns the line to go on
    // from.
    for (std::size_t i = 0; i < scanner.lineCount();)
        i = scanner.step(i, blocks);
    return blocks;
}

} // namespace kestrune::TWMarkdownText

namespace kestrune {

bool looksLikeMarkdown(std::string_view text) {
    if (text.find("```") != std::string_view::npos || text.find("~~~") != std::string_view::npos)
        return true;
    if (text.starts_with('#') || text.find("\n#") != std::string_view::npos)
        return true;
    // The two may stand anywhere in the text, not just in neighbouring lines.
    if (text.find('|') != std::string_view::npos && text.find("---") != std::string_view::npos)
        return true;
    // Each marker needs a line feed before it, so a list item on the very first line does not
    // count.
    for (std::string_view marker : {"\n- ", "\n* ", "\n1. "}) {
        if (text.find(marker) != std::string_view::npos)
            return true;
    }
    // The second search starts past the first pair, so "***" is not taken for an opener and a
    // closer.
    std::size_t bold = text.find("**");
    return bold != std::string_view::npos && text.find("**", bold + 2) != std::string_view::npos;
}

} // namespace kestrune
