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

} // namespace kestrune
