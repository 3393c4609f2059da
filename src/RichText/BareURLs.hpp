#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A bare "http://", "https://" or "file://" address in a text: byte offsets, trailing punctuation
// (".,;:)]}>" and quotes) left outside.
struct BareURLRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const BareURLRange&) const = default;
};

// The bare addresses of a text, in order. None when the text holds a markdown link ("]("), and none
// directly after "<". An address ends at white space, "<", ">", ")", "]" or a quote.
std::vector<BareURLRange> bareURLRanges(std::string_view text);

// Wraps each bare address as a markdown link "[address](address)".
std::string linkifyBareURLs(std::string_view text);

} // namespace kestrune
