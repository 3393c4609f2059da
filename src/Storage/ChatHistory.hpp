#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Model/Records/TurnEnd.hpp"
#include "Support/Dates.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune {

// The chat history file: one compact JSON object per line, in the vocabulary of the chat-completions
// and responses APIs. Reading is lenient line by line (ChatHistoryLineReader): a line that is not
// valid UTF-8, not JSON, not an object or of an unknown type is skipped alone, and never costs the lines
// around it; a lone surrogate escape becomes U+FFFD.
namespace ChatHistory {

inline constexpr std::string_view fileName = "chat_history.jsonl";
// An assistant line's id of the model that answered, so a summary made again from the history names it.
inline constexpr std::string_view answeringModelKey = "model";

// The message text of a line: "content" as a string, else the "text" of every content part joined by
// line feeds, else "output", else empty.
std::string lineText(const Json& line);

// Whether a line is one of the user's prompts: a user line that the engine did not make itself (no
// "synthetic_reason", no "synthetic": true). Prompt n of a session is its n-th prompt line, from 0.
bool isPromptLine(const Json& line);

// A history file's text kept up to prompt `promptIndex`: every byte before that prompt's line, and
// the line itself when `keepPrompt`. None when the text has no such prompt.
struct PromptCut {
    std::string kept;
    // The prompt's message text.
    std::string promptText;
};
std::optional<PromptCut> cutAtPrompt(std::string_view text, std::int64_t promptIndex, bool keepPrompt);

// The type of the line of a turn that ended without its answer (stopped, or cut off by an error): an
// assistant message, synthetic, holding what was shown of the answer and a note of how it ended. Its
// card is the answer's own "card" line.
inline constexpr std::string_view cutReplyType = "cut_reply";

// The line a rewrite writes for a message, dated with "at"; a cut reply (isCutReply) is a
// `cutReplyType` line.
Json rewriteLine(const ConversationMessage& message);
// The whole file a rewrite writes: one line per message, each ended by a line feed; empty for none.
std::string encodeRewrite(const std::vector<ConversationMessage>& messages);

// A line's "at": when the message or card it holds was made (ISO 8601, milliseconds, UTC).
Json stamped(Json line, Date at);

// The "card" line of a card the user saw that no message makes again (an error, an answer cut short):
// "kind", "title", "body", "card" (its id while shown), "at", and "elapsed_ms" for a timed one.
// Readers skip the line's type when taking the conversation, so the model is never sent it.
Json cardLine(const ScrollbackEntry& card);

// A "streamed" line: the text of `card` from byte `offset` on, written while it streams so that a
// program killed meanwhile still shows what had streamed; shown as `title` on a reload. A later "card"
// line naming the card, or an assistant line naming it in "cards", stands in for it.
Json streamedLine(const ScrollbackEntry& card, std::string_view title, std::size_t offset,
                  std::string_view text);

// A "turn" line: where the turn of the prompt before it stands ("state": "open" once the prompt is
// committed, then "completed", "stopped", "failed", "interrupted" or "replaced"), dated `at`. A
// stopped or interrupted turn shows its note there on a reload, and a turn left open (the program
// ended first) shows the interrupted one after what it had made; an error card line ends a turn
// too. Readers that know no "turn" line skip it.
Json turnLine(TurnEnd state, Date at);

// A history file's conversation, and the cards of its "card" and "streamed" lines and the thoughts of its
// assistant lines, placed among its messages.
struct Contents {
    std::vector<ConversationMessage> messages;
    std::vector<PlacedScrollbackEntry> cards;
};

// The messages of a history file's text, in file order; a line without "at" is dated `loadedAt`.
std::vector<ConversationMessage> decode(std::string_view text, Date loadedAt);
Contents decodeWithCards(std::string_view text, Date loadedAt);

// Reads and decodes a history file; a missing or unreadable file is an empty history.
std::vector<ConversationMessage> load(const std::filesystem::path& file);
// Lines without "at" are dated `loadedAt`.
Contents loadWithCards(const std::filesystem::path& file, Date loadedAt);

// One turn of a history file: its whole lines from a user's line up to the next one that comes when no
// turn is open (as "turn" lines tell) and every tool call has its result (the first turn also holds the
// lines before any), where they stand in the file, and what they decode to on their own: the same
// conversation and cards as in the whole file. An interjection, or a prompt after a turn left open,
// stays within the turn it came in.
struct Turn {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    Contents contents;
};

// A history file's text split into turns as it arrives, whole lines at a time: no more than one turn
// is held, however long the file.
class TurnReader {
  public:
    TurnReader(Date loadedAt, std::function<void(Turn)> each);
    ~TurnReader();
    TurnReader(const TurnReader&) = delete;
    TurnReader& operator=(const TurnReader&) = delete;

    // The next whole lines of the text.
    void add(std::string_view lines);
    // Hands over the last turn.
    void finish();

  private:
    class Decoder;
    // The turn read so far, its text ending at `end` (where the next turn's first line begins).
    void handOver(std::uint64_t end);
    void noteCalls(const ConversationMessage& message);

    Date loadedAt_;
    std::function<void(Turn)> each_;
    std::unique_ptr<Decoder> decoder_;
    std::uint64_t offset_ = 0;
    std::uint64_t turnOffset_ = 0;
    bool turnHoldsLines_ = false;
    // The ids of the calls of the turn that have no result yet.
    std::unordered_multiset<std::string> unansweredCalls_;
};

// Reads a history file a turn at a time; false when it cannot be read (the turns handed over so far
// stand).
bool readTurns(const std::filesystem::path& file, Date loadedAt, const std::function<void(Turn)>& each);
// The lines of [offset, offset + length) of a history file, decoded; none when they cannot be read.
std::optional<Contents> loadRange(const std::filesystem::path& file, std::uint64_t offset,
                                  std::uint64_t length, Date loadedAt);

} // namespace ChatHistory

} // namespace kestrune
