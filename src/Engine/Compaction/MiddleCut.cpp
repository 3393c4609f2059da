/*
 * Cuts the middle out of a text that is over a character budget, keeping about two thirds of the
 * budget as head.
 */
#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Support/Text.hpp"

namespace kestrune::CompactionEngine {

namespace {

// Room kept for the "\n…[+N chars]…\n" marker when a tail is kept.
constexpr std::int64_t markerRoom = 40;

} // namespace

std::string truncateMiddle(std::string_view text, std::int64_t budget) {
    const std::optional<std::int64_t> length = lengthBeyond(text, budget);
    if (!length)
        return std::string(text);
    // With a budget of 2,000 the head is 1,333 and the tail 627, so 5,000 characters report 3,040
    // left out. At a budget of 120 the 40 left after the head only fit the marker, so no tail is
    // kept.
    const std::int64_t head = budget * 2 / 3;
    if (budget - head <= markerRoom)
        return graphemePrefix(text, static_cast<std::size_t>(budget)) + "…";
    const std::int64_t tail = budget - head - markerRoom;
    return headAndTail(text, head, "\n…[+" + std::to_string(*length - head - tail) + " chars]…\n", tail);
}

} // namespace kestrune::CompactionEngine
