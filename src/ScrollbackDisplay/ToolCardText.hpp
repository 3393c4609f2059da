#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The verb of a tool card's line ("Read", "Searching", …), or the tool's own name when no verb fits.
// A name, command or path from the call is as `shownOnOneLine` draws it, a line of its output as words,
// here and below.
std::string toolHeadline(const ScrollbackEntry& entry);
// The line's summary of the call: from its body, "…" while a call without one streams.
std::optional<std::string> toolSummary(const ScrollbackEntry& entry);
// A question the user closed unanswered.
bool questionDeclined(const ScrollbackEntry& entry);
// Whether the call failed or was cancelled: its status in any case is "error" or "failed", or it is a
// question the user closed unanswered.
bool toolFailed(const ScrollbackEntry& entry);

// One line from a tool card's body: the arguments' summary, else the first telling line of the part
// before the "—" separator, cut to 96 characters.
std::optional<std::string> summaryLine(std::string_view body);
// The first non-empty of the call's usual argument keys, from a JSON object text.
std::optional<std::string> argumentSummary(std::string_view json);
// The last component of a path that starts with "/" or "~"; any other text unchanged.
std::string shortPath(std::string_view text);

} // namespace kestrune
