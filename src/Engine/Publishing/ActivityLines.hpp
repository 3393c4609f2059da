#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestrune {

// Every activity line a session shows, and the opening words that mark a line as in-turn
// (transient). The session sets these lines; the app tells a running session's line from a
// settled one with `isTransient`, so a word changed here changes both sides at once.
namespace ActivityLines {

// Lines the app treats as settled (no transient prefix).
inline constexpr std::string_view idle = "idle";
inline constexpr std::string_view ready = "Ready";
inline constexpr std::string_view viewingHistory = "Viewing history";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view failed = "Failed";
inline constexpr std::string_view cancelled = "Cancelled";
// A turn stopped by the user while the model was streaming.
inline constexpr std::string_view stopped = "Stopped";
inline constexpr std::string_view archived = "Archived";
inline constexpr std::string_view queuedAfterTurn = "Queued · after turn";
inline constexpr std::string_view waitingOnPlanApproval = "Waiting on plan approval";
inline constexpr std::string_view noPlanWritten = "No plan written — approve or request changes";
inline constexpr std::string_view compactingContext = "Compacting context…";
inline constexpr std::string_view subagentResultQueued = "Subagent result queued…";
inline constexpr std::string_view readingSubagentResult = "Reading subagent result…";

// In-turn lines: each begins with a transient prefix.
inline constexpr std::string_view thinking = "Thinking…";
inline constexpr std::string_view responding = "Responding…";
inline constexpr std::string_view runningTools = "Running tools…";
inline constexpr std::string_view sendNow = "Send now…";
inline constexpr std::string_view nextInQueue = "Next in queue…";
inline constexpr std::string_view interjectionQueued = "Interjection queued…";
inline constexpr std::string_view incorporatingInterjection = "Incorporating interjection…";
inline constexpr std::string_view appleIntelligence = "Apple Intelligence…";
inline constexpr std::string_view contextFullCompacting = "Context full — compacting…";
inline constexpr std::string_view demoReply = "Demo reply…";
// "Calling <tool>…"
std::string calling(std::string_view toolName);

inline constexpr std::array<std::string_view, 11> transientPrefixes{
    "Calling",       "Responding",         "Thinking",     "Running tools", "Send now",   "Next in queue",
    "Incorporating", "Apple Intelligence", "Context full", "Interjection",  "Demo reply",
};

// Trimmed, not empty, and beginning with a transient prefix (case-sensitive).
bool isTransient(std::string_view line);

} // namespace ActivityLines

} // namespace kestrune
