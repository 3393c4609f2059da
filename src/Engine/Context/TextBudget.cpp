/*
 * Cuts a text through `keepingEnds`, supplying the marker that stands for the missing middle.
 */
#include "Engine/Context/TextBudget.hpp"

#include "Engine/Context/CharacterCount.hpp"

namespace kestrune::TextBudget {

std::string truncate(std::string_view text, std::int64_t maxCharacters) {
    return keepingEnds(text, maxCharacters, [](std::int64_t leftOut) {
        // `wasCutShort` in ToolArguments.cpp searches for "[truncated", so that wording must stay
        // in step.
        return "\n\n… [truncated " + std::to_string(leftOut) +
               " chars of tool output for context budget] …\n\n";
    });
}

} // namespace kestrune::TextBudget
