/*
 * Strips four reasoning tags from a copy of the text, one replacement pass for each tag.
 */
#include "RichText/ReasoningText.hpp"

#include "Support/Text.hpp"

namespace kestrune {

std::string reasoningDisplayText(std::string_view source) {
    std::string text(source);
    for (std::string_view tag : {"<thinking>", "</thinking>", "<think>", "</think>"})
        text = replacingAll(text, tag, "");
    return text;
}

} // namespace kestrune
