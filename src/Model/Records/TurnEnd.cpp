/*
 * Gives turn ends their recorded text and builds the system note for a turn that was stopped or
 * interrupted.
 */
#include "Model/Records/TurnEnd.hpp"

#include <array>

namespace kestrune {

namespace {

// In the order of TurnEnd; position alone links text and case.
constexpr std::array<std::string_view, 6> turnEndRawValues{"open",   "completed",   "stopped",
                                                           "failed", "interrupted", "replaced"};

} // namespace

std::string_view rawValue(TurnEnd end) {
    return rawValueIn(turnEndRawValues, end);
}

template <> std::optional<TurnEnd> fromRawValue<TurnEnd>(std::string_view text) {
    return caseIn<TurnEnd>(turnEndRawValues, text);
}

std::optional<ScrollbackEntry> turnEndCard(TurnEnd end, std::string id, Date at) {
    if (end != TurnEnd::stopped && end != TurnEnd::interrupted)
        return std::nullopt;
    ScrollbackEntry card;
    card.id = std::move(id);
    card.kind = ScrollbackEntryKind::system;
    card.title = end == TurnEnd::stopped ? "Stopped by you" : "Interrupted before the turn finished";
    // The same text as in the history, so the two notes differ by status and not just by title.
    card.status = std::string(rawValue(end));
    card.createdAt = at;
    return card;
}

} // namespace kestrune
