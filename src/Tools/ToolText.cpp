/*
 * Shortens tool output that exceeds a byte limit.
 */
#include "Tools/ToolText.hpp"

#include "Support/Text.hpp"

namespace kestrune {

std::string truncateToolOutput(std::string_view text, std::int64_t limit) {
    if (limit >= 0 && text.size() <= static_cast<std::uint64_t>(limit))
        return std::string(text);
    // With a limit of 100, a 101-byte text keeps at most 50 bytes; a limit of zero or less keeps
    // none.
    std::size_t budget = limit > 0 ? static_cast<std::size_t>(limit / 2) : 0;
    std::string kept = graphemePrefixFittingBytes(text, budget);
    if (kept.size() == text.size())
        return kept;
    return kept + std::string(truncationMarker);
}

} // namespace kestrune
