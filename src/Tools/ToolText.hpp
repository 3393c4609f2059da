#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr std::string_view truncationMarker = "\n\u2026[truncated]";

// A text of at most `limit` UTF-8 bytes comes back unchanged. A longer one keeps the whole grapheme
// clusters from its start that fit in half the limit, in bytes (so multi-byte text never keeps more
// than ASCII text would), followed by truncationMarker.
std::string truncateToolOutput(std::string_view text, std::int64_t limit);

} // namespace kestrune
