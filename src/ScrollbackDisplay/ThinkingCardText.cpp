/*
 * Words a reasoning card's title from its streaming flag and measured time, in tenths of a second
 * below a minute and whole seconds from there on.
 */
#include "ScrollbackDisplay/ThinkingCardText.hpp"

#include "Support/Text.hpp"

namespace kestrune {

std::optional<std::string> thinkingDurationText(const ScrollbackEntry& entry) {
    if (entry.isStreaming || !entry.elapsedMs || *entry.elapsedMs < 50)
        return std::nullopt;
    const std::int64_t ms = *entry.elapsedMs;
    if (ms < 60'000) {
        return fixedDecimal(static_cast<double>(ms) / 1000.0, 1) + "s";
    }
    // Integer division drops the fraction: 125'900 ms give 2 minutes and 5'900 left over, shown as
    // "2m 5s".
    return std::to_string(ms / 60'000) + "m " + std::to_string(ms % 60'000 / 1000) + "s";
}

std::string thinkingTitle(const ScrollbackEntry& entry) {
    if (entry.isStreaming)
        return "Thinking…";
    if (const std::optional<std::string> duration = thinkingDurationText(entry))
        return "Thought for " + *duration;
    return "Thought";
}

} // namespace kestrune
