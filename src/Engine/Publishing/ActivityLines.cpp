/*
 * Builds the tool-call line and tells in-turn lines from settled ones by their opening words.
 */
#include "Engine/Publishing/ActivityLines.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::ActivityLines {

// Its first word must stay in transientPrefixes, or isTransient would treat a running tool call as
// settled.
std::string calling(std::string_view toolName) {
    return "Calling " + std::string(toolName) + "…";
}

bool isTransient(std::string_view line) {
    const std::string text = trimmed(line);
    return !text.empty() && std::any_of(transientPrefixes.begin(), transientPrefixes.end(),
                                        [&](std::string_view prefix) { return startsWith(text, prefix); });
}

} // namespace kestrune::ActivityLines
