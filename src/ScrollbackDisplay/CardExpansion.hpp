#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

namespace kestrune {

// Whether a new card starts unfolded: streaming reasoning, a failed tool call, a failed subagent or a
// finished one with a report; cards without a foldable part always are.
bool startsExpanded(const ScrollbackEntry& entry);

// How a card's fold follows an update of its entry. Only reasoning follows it: it opens when streaming
// starts, closes when the entry finishes or is collapsed after finishing, and otherwise keeps what the user
// chose; every other card keeps `expanded` as it is.
bool expandedAfterChange(const ScrollbackEntry& before, const ScrollbackEntry& after, bool expanded);

} // namespace kestrune
