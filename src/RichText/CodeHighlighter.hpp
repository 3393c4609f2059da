#pragma once

#include "RichText/Colour.hpp"
#include "RichText/FontSpec.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

enum class CodeTokenClass { plain, comment, string, number, keyword };

// A stretch of code in one colour (UTF-8 byte offsets).
struct ColourRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    Colour colour;
    bool operator==(const ColourRun&) const = default;
};

// Code unchanged, coloured in runs that cover it from start to end, with the base font when one was
// given.
struct HighlightedCode {
    std::string text;
    std::vector<ColourRun> runs;
    std::optional<FontSpec> font;
    bool operator==(const HighlightedCode&) const = default;
};

Colour codeTokenColour(CodeTokenClass tokenClass);

// Light colouring by six passes over the whole code, each later pass painting over the earlier ones:
// line comments, hash comments, block comments, string literals, numbers, keywords. Untagged or plain
// text ("text", "plain", "plaintext") stays uncoloured. Linear in the code.
HighlightedCode highlightCode(std::string_view code, const std::optional<std::string>& language,
                              std::optional<FontSpec> baseFont = std::nullopt);

// The keywords for a lower-cased fence tag; a tag listed nowhere gets the generic list.
std::vector<std::string_view> codeKeywords(std::string_view normalizedTag);

} // namespace kestrune
