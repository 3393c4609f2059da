#pragma once

#include "Engine/Scrollback/Scrollback.hpp"
#include "Model/Records/ConversationMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace kestrune {

// The one numbering of a session's prompts, shared by rewind points, "You" cards and file
// checkpoints: prompt n (from 0) is the n-th prompt of the whole conversation as its chat history
// file keeps it, never of a compacted or trimmed copy.
namespace PromptNumbering {

// A user message the engine did not make itself.
bool isPrompt(const ConversationMessage& message);
std::int64_t countPrompts(const std::vector<ConversationMessage>& messages);
// The conversation holds a summary (or emergency note) of older messages that compaction folded away.
bool holdsCompactionSummary(const std::vector<ConversationMessage>& messages);

// Position in `messages` of its prompt number `ordinal` (from 0), none when it has fewer prompts.
std::optional<std::size_t> promptPosition(const std::vector<ConversationMessage>& messages,
                                          std::int64_t ordinal);

// The prompts, numbered from `firstPrompt` (the number of the conversation's first prompt), in whose
// turns a call of the tool `toolName` succeeded.
std::set<std::int64_t> promptsWithSucceededCalls(const std::vector<ConversationMessage>& messages,
                                                 std::int64_t firstPrompt, std::string_view toolName);

// A user card and the prompt it shows.
struct PromptCard {
    // Position in the cards.
    std::size_t position = 0;
    std::int64_t promptIndex = 0;
};

// The user cards of a scrollback, oldest first, numbered so that the newest card shows the newest of
// `promptCount` prompts: cards dropped from the front of a long scrollback do not shift the numbers.
// With more cards than prompts (a prompt shown but not yet committed) they count from 0.
std::vector<PromptCard> promptCards(const std::vector<Scrollback::Card>& cards, std::int64_t promptCount);

} // namespace PromptNumbering

} // namespace kestrune
