/*
 * Cuts grep output by grapheme, so the cap counts characters rather than bytes.
 */
#include "Tools/Files/GrepResults.hpp"

#include "Support/Text.hpp"

namespace kestrune {

std::string cutGrepOutput(std::string_view output) {
    return graphemePrefix(output, grepOutputCharacters);
}

} // namespace kestrune
