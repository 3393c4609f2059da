#pragma once

#include <optional>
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

// The bytes a "data:" URI carries (the prefix is case-sensitive): after the first comma, Base64 when the
// header holds ";base64" anywhere (characters outside the alphabet, line breaks and spaces among them,
// are skipped), else percent-decoded text that must be UTF-8. None for anything else, a malformed
// escape or Base64 that does not decode. The media type is never looked at: the caller's decoder
// decides whether the bytes are a picture.
std::optional<std::string> dataURIBytes(std::string_view text);

} // namespace kestrune
