#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct MarkdownImageLink {
    std::string alt;
    std::string target;
    bool operator==(const MarkdownImageLink&) const = default;
};

// Every `![alt](target)` of a text, in order: the alt text holds no "]" (line breaks allowed), the
// target neither white space nor ")", and an optional double-quoted title after the target is
// dropped. One pass over the text.
std::vector<MarkdownImageLink> markdownImageLinks(std::string_view text);

// Whether a text is SVG markup: after trimming, it starts with "<svg" or contains "<svg " anywhere
// (letters in any case).
bool looksLikeSVG(std::string_view text);

// Whether a text is an SVG document: after trimming and an XML prologue (declaration, processing
// instructions, comments, document type), its first element is `svg`.
bool startsWithSVGElement(std::string_view text);

} // namespace kestrune
