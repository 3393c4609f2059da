/*
 * Derives the colour, words and notes of a subagent card from its entry, without changing the
 * entry or keeping state. Status and type are mostly compared in lower case, with a missing value
 * read as empty text; the test for a failed report takes the status exactly as written. The colour
 * looks at the status before the streaming flag, the status word the other way round.
 */
#include "ScrollbackDisplay/SubagentCardText.hpp"

#include "ScrollbackDisplay/CardTextCuts.hpp"
#include "ScrollbackDisplay/EntryStates.hpp"
#include "Support/Text.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"

namespace kestrune {

namespace {

constexpr std::size_t taskCharacters = 64;

std::string lowerStatus(const ScrollbackEntry& entry) {
    return lowercased(entry.status.value_or(""));
}

bool isFailureWord(std::string_view status) {
    return status == "failed" || status == "error";
}

// Every word (run between white space) with its first character in upper case.
std::string capitalisedWords(std::string_view text) {
    std::string result;
    bool atWordStart = true;
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    // Each pair of neighbouring offsets bounds one character. Writing the test as i + 1 keeps it
    // from wrapping round when there are no offsets.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::string_view character = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        // A character that trims to nothing is white space. Other separators start no word: "code
        // review" becomes "Code Review", but "code-review" becomes "Code-review".
        const bool space = trimmed(character).empty();
        result += atWordStart && !space ? uppercased(character) : std::string(character);
        atWordStart = space;
    }
    return result;
}

} // namespace

StatusColour subagentStatusColour(const ScrollbackEntry& entry) {
    const std::string status = lowerStatus(entry);
    if (isFailureWord(status))
        return StatusColour::red;
    if (status == SubagentRecord::killedStatus || status == "cancelled")
        return StatusColour::orange;
    if (status == "completed" || status == "done")
        return StatusColour::green;
    // Reached only when no known word matched, so a streaming entry already marked failed is red,
    // not accent.
    return entry.isStreaming ? StatusColour::accent : StatusColour::secondary;
}

std::string subagentStatusWord(const ScrollbackEntry& entry) {
    // Streaming wins over the status here, so a final word shows only once the stream has ended.
    if (entry.isStreaming)
        return entry.isBackground ? "started" : "running";
    const std::string status = lowerStatus(entry);
    if (isFailureWord(status))
        return "failed";
    if (status == SubagentRecord::killedStatus || status == "cancelled")
        return status;
    // The fallback for whatever status is left, a missing one included.
    return "completed";
}

std::string subagentAgentLabel(const ScrollbackEntry& entry) {
    const std::string type = lowercased(entry.subagentType.value_or(""));
    if (type == SubagentRecord::exploreType)
        return "Explore";
    if (type == "plan")
        return "Plan";
    if (type == "general-purpose" || type == "general")
        return "Agent";
    if (type.empty())
        return "Subagent";
    // The type is already in lower case, so "QA bot" comes out as "Qa Bot".
    return capitalisedWords(type);
}

std::string subagentTaskLine(const ScrollbackEntry& entry) {
    const std::string title = trimmed(entry.title);
    // Limit and kept length are equal, so 64 characters stay whole and 65 become 64 and "…". A
    // title of white space alone falls back to "subagent".
    return "\u201C" + cutToCharacters(title.empty() ? "subagent" : title, taskCharacters, taskCharacters) +
           "\u201D";
}

std::optional<std::string> subagentActivitySuffix(const ScrollbackEntry& entry) {
    if (!entry.isStreaming)
        return std::nullopt;
    // Trimmed before the test, so a blank activity gives no suffix, whereas subagentLiveActivity
    // returns the same text as written.
    const std::string activity = trimmed(entry.activityLine.value_or(""));
    if (activity.empty())
        return std::nullopt;
    return "\u2014 " + activity;
}

std::optional<std::string> subagentLiveActivity(const ScrollbackEntry& entry) {
    if (!entry.isStreaming)
        return std::nullopt;
    if (entry.activityLine && !entry.activityLine->empty())
        return *entry.activityLine;
    return "Working…";
}

std::optional<std::string> subagentDetailNote(const ScrollbackEntry& entry) {
    if (!entry.body.empty())
        return std::nullopt;
    if (entry.isStreaming)
        return "Live \u2014 expand stays open; result appears when the subagent finishes. Parent can also "
               "call "
               "get_task_output.";
    // The status is shown in its own case; "unknown" stands in only when there is none, not when
    // it is empty.
    return "No report body. Status: " + entry.status.value_or("unknown") + ".";
}

bool subagentReportFailed(const ScrollbackEntry& entry) {
    return hasFailedStatus(entry);
}

} // namespace kestrune
