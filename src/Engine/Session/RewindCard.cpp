#include "Engine/Session/RewindCard.hpp"

namespace kestrune::RewindCard {

namespace {

std::string files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

std::string summary(RewindMode mode, std::int64_t targetIndex, std::size_t revertedFiles) {
    const std::string prompt = std::to_string(targetIndex + 1);
    switch (mode) {
    case RewindMode::all:
        return "Rewound to prompt " + prompt + " (chat + " + files(revertedFiles) + ").";
    case RewindMode::conversationOnly:
        return "Rewound conversation to prompt " + prompt + ".";
    case RewindMode::filesOnly:
        return "Restored " + files(revertedFiles) + " to prompt " + prompt + ".";
    }
    return {};
}

std::string invalidTarget(std::int64_t targetIndex) {
    return "Invalid rewind target (prompt " + std::to_string(targetIndex) + ")";
}

} // namespace kestrune::RewindCard
