/*
 * Shortens text counted in grapheme clusters, not bytes; the "…" comes on top of the kept ones.
 */
#include "ScrollbackDisplay/CardTextCuts.hpp"

#include "Support/Text.hpp"

namespace kestrune {

std::string cutToCharacters(std::string_view text, std::size_t longest, std::size_t kept) {
    if (graphemeCount(text) <= longest)
        return std::string(text);
    return graphemePrefix(text, kept) + "…";
}

} // namespace kestrune
