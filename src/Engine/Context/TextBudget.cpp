#include "Engine/Context/TextBudget.hpp"

#include "Engine/Context/CharacterCount.hpp"

namespace kestrune::TextBudget {

std::string truncate(std::string_view text, std::int64_t maxCharacters) {
    const std::optional<std::int64_t> length = lengthBeyond(text, maxCharacters);
    if (!length)
        return std::string(text);
    const std::int64_t head = maxCharacters * 2 / 3;
    const std::int64_t tail = maxCharacters / 4;
    return headAndTail(text, head,
                       "\n\n… [truncated " + std::to_string(*length - head - tail) +
                           " chars of tool output for context budget] …\n\n",
                       tail);
}

} // namespace kestrune::TextBudget
