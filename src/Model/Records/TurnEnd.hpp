#pragma once

#include "Model/Records/RawValue.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Where a prompt's turn stands, as the chat history's "turn" lines record it: open once the prompt is
// committed, then how it ended. A turn still open when the history is read again was interrupted (the
// program ended first).
// `replaced`: a prompt sent at once took its place, which shows for itself.
enum class TurnEnd { open, completed, stopped, failed, interrupted, replaced };

std::string_view rawValue(TurnEnd end);
template <> std::optional<TurnEnd> fromRawValue<TurnEnd>(std::string_view text);

// The note shown under a turn that ended before its answer did: stopped by the user, or interrupted
// (the program or the reply's stream ended first). None for the other ends, which show their own cards.
std::optional<ScrollbackEntry> turnEndCard(TurnEnd end, std::string id, Date at);

} // namespace kestrune
