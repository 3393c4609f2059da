/*
 * Words the outcome of a rewind as one line of text for the user.
 */
#include "Engine/Session/RewindCard.hpp"

namespace kestrune::RewindCard {

namespace {

std::string files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

std::string summary(RewindMode mode, std::int64_t targetIndex, std::size_t revertedFiles,
                    const std::vector<std::string>& left) {
    // Indexes count from 0 and the text from 1: targetIndex 2 reads "prompt 3".
    const std::string prompt = std::to_string(targetIndex + 1);
    // The space and the period are added only around a non-empty list, so an empty one leaves no
    // stray punctuation.
    const std::string leftText = left.empty() ? "" : " " + leftAlone(left) + ".";
    switch (mode) {
    case RewindMode::all:
        return "Rewound to prompt " + prompt + " (chat + " + files(revertedFiles) + ")." + leftText;
    case RewindMode::conversationOnly:
        return "Rewound conversation to prompt " + prompt + ".";
    case RewindMode::filesOnly:
        return "Restored " + files(revertedFiles) + " to prompt " + prompt + "." + leftText;
    }
    // Reached only when `mode` matches none of the cases above.
    return {};
}

std::string invalidTarget(std::int64_t targetIndex) {
    return "Invalid rewind target (prompt " + std::to_string(targetIndex) + ")";
}

} // namespace kestrune::RewindCard
