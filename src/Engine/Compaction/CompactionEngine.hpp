#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrune {

// The outcome of fitting a conversation into a token target.
struct CompactionResult {
    // The conversation to use from now on.
    std::vector<ConversationMessage> messages;
    std::int64_t tokensBefore = 0;
    std::int64_t tokensAfter = 0;
    // False only when the input was already within the target.
    bool didCompact = false;
    // One line saying what was done.
    std::string summaryNote;

    bool operator==(const CompactionResult&) const = default;
};

// Fits a conversation into a token target by steps of growing strength: a light pass that cuts
// long texts and drops old inline images, a summary of the older turns, a heavier summary, and
// an emergency hard truncation. Works on the list it is given and nothing else: the chat history
// file keeps every line, so a reloaded session starts from its full history. Pure (the time for
// the messages it makes is given); any thread.
//
// Every step that drops messages keeps tool calls and tool results in pairs: a result whose call
// is gone is dropped too, and so is a call whose result is gone. A call that no result answers yet
// (its tool round still runs) stays with its message in the kept tail, for its result to join it:
// a compaction never cuts an open tool round.
namespace CompactionEngine {

// Character limits of the light pass.
struct LightPassLimits {
    std::int64_t systemContent;
    std::int64_t assistantContent;
    std::int64_t assistantThinking;
    // Tool output is cut like TextBudget::truncate: head (limit × 2) / 3, tail limit / 4.
    std::int64_t toolContent;
    // A call's arguments, as a tool's output: a file written whole or a long list is history once run.
    std::int64_t toolArguments;
};
inline constexpr LightPassLimits normalLimits{80'000, 40'000, 20'000, 60'000, 60'000};
inline constexpr LightPassLimits aggressiveLimits{80'000, 20'000, 10'000, 30'000, 30'000};
const LightPassLimits& lightPassLimits(bool aggressive);

inline constexpr std::int64_t summaryLineCharacters = 400;
inline constexpr std::int64_t summaryLinesCharacters = 24'000;
inline constexpr std::int64_t priorSummaryCharacters = 2'000;
inline constexpr std::size_t recentMessagesKept = 10;
inline constexpr std::size_t recentMessagesKeptAggressive = 6;
inline constexpr std::size_t hardTruncationTail = 4;
inline constexpr std::int64_t hardTruncationSystemCharacters = 20'000;
inline constexpr std::int64_t hardTruncationMinimumBudget = 2'000;

// Wraps every message the engine makes inside a conversation.
inline constexpr std::string_view compactedHistoryOpening = "<compacted-history>";
inline constexpr std::string_view compactedHistoryClosing = "\n</compacted-history>";
inline constexpr std::string_view defaultFocus = "Recent task state, decisions, file paths, and open work.";
inline constexpr std::string_view emergencyNote =
    "<compacted-history>\nEmergency compaction: prior conversation exceeded the model limit and was "
    "hard-truncated.\nContinue from the remaining recent messages only. Ask if critical context is "
    "missing.\n</compacted-history>";
inline constexpr std::string_view invalidArgumentsPlaceholder =
    "[prior tool call arguments omitted — invalid JSON in history]";
inline constexpr std::string_view imageDataOmitted = "[image data omitted]";
inline constexpr std::string_view imageOmittedContextFull = "[image omitted — context full]";

// Writes the body of a summary of older turns (the part between the fixed opening and the
// "Preserve:" line), given the older messages and the focus. The default writes one line per
// message from the messages' own text; the session may hand in another writer (a model call). A
// writer that throws is logged and the default body is used.
using SummaryWriter =
    std::function<std::string(std::span<const ConversationMessage> older, std::string_view focus)>;

// The default body: "role: snippet" lines, earlier summaries quoted as "prior-summary: …".
std::string summaryLines(std::span<const ConversationMessage> older);

// What every model request is given: the light pass, arguments repaired, tool calls and results
// kept in pairs. The input list is the session's and is left as it is.
std::vector<ConversationMessage> prepareForRequest(std::vector<ConversationMessage> messages);

// Notes: "Within budget", "Truncated tool outputs and dropped old image payloads (B → A tok)",
// "Summarized older turns (B → A tok)", "Hard-compacted to fit budget (B → A tok, target T)", or, when
// even that is over the target, "Could not fit the target (…)" and what the user can do.
CompactionResult compact(std::vector<ConversationMessage> messages, std::int64_t targetTokens,
                         std::string_view focus, std::size_t keepRecent, Date now,
                         const SummaryWriter& writer = {});

// Shortens long texts and call arguments in place and keeps inline images only in the latest user message
// that has any; order and number of messages stay.
std::vector<ConversationMessage> lightPass(std::vector<ConversationMessage> messages, bool aggressive);

// The system message, one synthetic summary of everything before the cut, then the last
// `keepRecent` messages (the cut moved back so tool results stay behind their call).
std::vector<ConversationMessage> summarizeOlderTurns(std::vector<ConversationMessage> messages,
                                                     std::size_t keepRecent, std::string_view focus, Date now,
                                                     const SummaryWriter& writer = {});

// The system message, the emergency note and the last four messages cut to share the target.
// The kept tail reaches back to the call of any tool result it starts with.
std::vector<ConversationMessage> hardTruncate(std::vector<ConversationMessage> messages,
                                              std::int64_t targetTokens, Date now);

// The text itself when it fits `budget` characters; else its head, "\n…[+N chars]…\n" and its
// tail, or just the first `budget` characters and "…" when the budget leaves no room for a tail.
std::string truncateMiddle(std::string_view text, std::int64_t budget);

// Arguments of at most `limit` characters, still JSON: the long string values cut in the middle, with
// a count of what was left out; arguments with no JSON or too many values to keep become an object
// that says how long they were.
std::string shortenToolArguments(std::string_view arguments, std::int64_t limit);

// Every "data:image/<type>;base64,<data>" replaced by "[image data omitted]". The data ends
// where the base64 alphabet and its padding end, so the words after it stay. Linear time.
std::string stripInlineImageData(std::string_view text);

// An assistant message without the tool calls whose arguments were cut short, and with an empty
// object for arguments that are not JSON (the call and its error result stay a pair); the placeholder
// content when no call is left of it.
ConversationMessage repairToolCallArguments(ConversationMessage message);

// Blank text, or JSON (any value at the top level) that carries no truncation marker.
bool isUsableToolArguments(std::string_view arguments);

// How many calls of each id still wait for their results.
using AwaitedCalls = std::unordered_map<std::string, std::size_t>;

// Drops tool results that answer no call of an earlier assistant message, and tool calls that
// no later tool result answers, unless they are `awaited` (their results are still to come); an
// assistant message left with neither calls nor content goes. Calls and results pair by id and count,
// so calls that share an id (some servers reuse one) each need a result of their own.
std::vector<ConversationMessage> keepToolPairs(std::vector<ConversationMessage> messages,
                                               const AwaitedCalls& awaited = {});

// The calls of the last reply with calls that no tool result after it answers, counted by id: the
// round that may still run (an earlier call without a result is never awaited).
AwaitedCalls unansweredCalls(std::span<const ConversationMessage> messages);

// A synthetic user message (fresh upper-case UUID) holding `content`.
ConversationMessage syntheticMessage(std::string content, Date now);

// True for a synthetic message whose content holds "<compacted-history>".
bool isEarlierSummary(const ConversationMessage& message);

} // namespace CompactionEngine

} // namespace kestrune
