/*
 * Counts and locates a conversation's prompts and ties them to tool calls and scrollback cards.
 * isPrompt is the one test behind the counts, the positions and the prompts of tool calls, so
 * their numbers agree. Cards are picked by their kind instead and numbered from the newest end.
 */
#include "Engine/Session/PromptNumbering.hpp"

#include <algorithm>
#include <map>

namespace kestrune::PromptNumbering {

namespace {

constexpr std::string_view compactionMarker = "<compacted-history>";

} // namespace

bool isPrompt(const ConversationMessage& message) {
    return message.role == MessageRole::user && !message.isSynthetic;
}

std::int64_t countPrompts(const std::vector<ConversationMessage>& messages) {
    return std::count_if(messages.begin(), messages.end(), isPrompt);
}

// The synthetic flag is required as well, so a prompt in which the user typed the marker does not
// count as a summary.
bool holdsCompactionSummary(const std::vector<ConversationMessage>& messages) {
    return std::any_of(messages.begin(), messages.end(), [](const ConversationMessage& message) {
        return message.role == MessageRole::user && message.isSynthetic &&
               message.content.find(compactionMarker) != std::string::npos;
    });
}

std::optional<std::size_t> promptPosition(const std::vector<ConversationMessage>& messages,
                                          std::int64_t ordinal) {
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!isPrompt(messages[i]))
            continue;
        // Compared before counting, so ordinal 0 finds the first prompt; a negative ordinal
        // matches none.
        if (seen == ordinal)
            return i;
        ++seen;
    }
    return std::nullopt;
}

std::set<std::int64_t> promptsWithSucceededCalls(const std::vector<ConversationMessage>& messages,
                                                 std::int64_t firstPrompt, std::string_view toolName) {
    std::set<std::int64_t> prompts;
    // A tool result carries only its call's id, so each call is filed under its prompt until the
    // result comes. An id used again takes the later prompt.
    std::map<std::string, std::int64_t> callPrompts;
    // One below, since the first prompt raises it: with firstPrompt 4 that prompt becomes 4, and a
    // call ahead of any prompt is filed under 3.
    std::int64_t prompt = firstPrompt - 1;
    for (const ConversationMessage& message : messages) {
        if (isPrompt(message))
            ++prompt;
        for (const ToolCallSpec& call : message.toolCalls) {
            if (call.name == toolName)
                callPrompts[call.id] = prompt;
        }
        if (message.role != MessageRole::tool || message.isError || !message.toolCallId)
            continue;
        if (const auto called = callPrompts.find(*message.toolCallId); called != callPrompts.end())
            prompts.insert(called->second);
    }
    return prompts;
}

std::vector<PromptCard> promptCards(const std::vector<Scrollback::Card>& cards, std::int64_t promptCount) {
    std::vector<PromptCard> result;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (cards[i]->kind == ScrollbackEntryKind::user)
            result.push_back({i, static_cast<std::int64_t>(result.size())});
    }
    // With 10 prompts and 3 user cards, 7 are missing from the front and the cards become 7, 8 and
    // 9.
    const std::int64_t dropped = promptCount - static_cast<std::int64_t>(result.size());
    if (dropped > 0) {
        for (PromptCard& card : result)
            card.promptIndex += dropped;
    }
    return result;
}

} // namespace kestrune::PromptNumbering
