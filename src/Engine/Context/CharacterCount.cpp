/*
 * Measures texts in graphemes and joins a text's two ends around a marker, the base on which
 * `keepingEnds` builds the cuts.
 */
#include "Engine/Context/CharacterCount.hpp"

#include "Support/Text.hpp"

namespace kestrune {

std::int64_t characterCount(std::string_view text) {
    return static_cast<std::int64_t>(graphemeCount(text));
}

bool fitsCharacters(std::string_view text, std::int64_t limit) {
    return !lengthBeyond(text, limit);
}

std::optional<std::int64_t> lengthBeyond(std::string_view text, std::int64_t limit) {
    if (static_cast<std::int64_t>(text.size()) <= limit)
        return std::nullopt;
    const std::int64_t length = characterCount(text);
    if (length <= limit)
        return std::nullopt;
    return length;
}

// Overlap is not checked: if head + tail exceeded the text's length, characters would appear
// twice. `keepingEnds` avoids this by asking for at most 2/3 and 1/4 of a limit the text exceeds.
std::string headAndTail(std::string_view text, std::int64_t head, std::string_view marker,
                        std::int64_t tail) {
    std::string cut = graphemePrefix(text, static_cast<std::size_t>(head));
    const std::string end = graphemeSuffix(text, static_cast<std::size_t>(tail));
    cut.reserve(cut.size() + marker.size() + end.size());
    return cut.append(marker).append(end);
}

} // namespace kestrune
