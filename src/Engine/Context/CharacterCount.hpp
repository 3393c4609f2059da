#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Budgets are signed 64-bit counts of user-perceived characters.
std::int64_t characterCount(std::string_view text);

// Whether the text has at most `limit` characters. A character takes at least one byte, so a
// short text is answered without counting.
bool fitsCharacters(std::string_view text, std::int64_t limit);

// The text's character count when it has more than `limit` characters; nullopt when it fits.
std::optional<std::int64_t> lengthBeyond(std::string_view text, std::int64_t limit);

// The first `head` characters, `marker`, then the last `tail` characters.
std::string headAndTail(std::string_view text, std::int64_t head, std::string_view marker, std::int64_t tail);

// The text itself when it has at most `limit` characters; otherwise its first (limit × 2) / 3
// characters, the marker `marker` makes of how many were left out, and its last limit / 4.
template <typename Marker> std::string keepingEnds(std::string_view text, std::int64_t limit, Marker marker) {
    const std::optional<std::int64_t> length = lengthBeyond(text, limit);
    if (!length)
        return std::string(text);
    const std::int64_t head = limit * 2 / 3;
    const std::int64_t tail = limit / 4;
    return headAndTail(text, head, marker(*length - head - tail), tail);
}

} // namespace kestrune
