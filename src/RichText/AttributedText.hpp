#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

enum class SpanStyle { emphasis, strong, strikethrough, code, link, image, math };

// A styled range of an attributed text, in UTF-8 byte offsets. Links and images carry their target,
// math its source.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    SpanStyle style = SpanStyle::emphasis;
    std::string target;
    bool operator==(const TextSpan&) const = default;
};

// Text plus style spans, as the views draw it. Spans nest: they are ordered by start, and of two
// spans starting together the longer (outer) one comes first. No span carries a font: the view's
// font applies to every run.
struct AttributedText {
    std::string text;
    std::vector<TextSpan> spans;

    static AttributedText plain(std::string text) { return AttributedText{std::move(text), {}}; }
    // The part of the text between two byte offsets, with the spans that touch it cut to it.
    AttributedText slice(std::size_t begin, std::size_t end) const;
    bool operator==(const AttributedText&) const = default;
};

} // namespace kestrune
