#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

#include <optional>
#include <string>

namespace kestrune {

// The colours a card's status mark takes; the views map them to their palette.
enum class StatusColour { red, orange, green, accent, secondary };

// Red when failed, orange when stopped, green when finished well; otherwise the accent while it streams.
StatusColour subagentStatusColour(const ScrollbackEntry& entry);
// "running"/"started" while streaming, then "failed", the stopped word, "cancelled" or "completed".
std::string subagentStatusWord(const ScrollbackEntry& entry);
// "Explore", "Plan", "Agent", "Subagent", or the type with each word capitalised.
std::string subagentAgentLabel(const ScrollbackEntry& entry);
// The task in curly quotation marks, cut to 64 characters.
std::string subagentTaskLine(const ScrollbackEntry& entry);
// "— " and the live activity, only while the run streams.
std::optional<std::string> subagentActivitySuffix(const ScrollbackEntry& entry);
// The live row of the unfolded card: the activity as written, or "Working…"; none once finished.
std::optional<std::string> subagentLiveActivity(const ScrollbackEntry& entry);
// The note of an unfolded card without a report; none when there is a report to show.
std::optional<std::string> subagentDetailNote(const ScrollbackEntry& entry);
// A plain report is drawn in red when its status is exactly "failed" or "error".
bool subagentReportFailed(const ScrollbackEntry& entry);

} // namespace kestrune
