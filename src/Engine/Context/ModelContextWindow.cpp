/*
 * Picks a model's window by its name and derives from it the size a conversation is compacted to.
 */
#include "Engine/Context/ModelContextWindow.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrune::ModelContextWindow {

std::int64_t tokens(std::string_view modelId) {
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 4> families{{
        {"zori-4", largeWindow},
        {"zori-build", largeWindow},
        {"zori-3", mediumWindow},
        {"zori-2", mediumWindow},
    }};
    const std::string id = lowercased(modelId);
    // The first family found in the id wins, so order matters if an id contains two of the names.
    for (const auto& [name, window] : families) {
        if (id.find(name) != std::string::npos)
            return window;
    }
    return defaultWindow;
}

std::int64_t reservedTokens(std::int64_t maxOutputTokens) {
    return std::max(maxOutputTokens, smallestOutputReserve) + fixedReserve;
}

std::int64_t autoCompactTarget(std::string_view modelId, std::int64_t maxOutputTokens, std::int64_t percent) {
    std::int64_t usable = tokens(modelId) - reservedTokens(maxOutputTokens);
    // A large output limit can push the difference below zero; the floor keeps the target
    // positive.
    if (usable < usableFloor)
        usable = usableFloor;
    const std::int64_t clamped = std::clamp(percent, smallestPercent, largestPercent);
    if (usable * clamped < targetFloor * 100)
        return targetFloor;
    // With a 128,000 window, an output limit of 4,096 and 80 per cent: 128,000 - 10,096 = 117,904,
    // giving 94,323.
    return usable * clamped / 100;
}

} // namespace kestrune::ModelContextWindow
