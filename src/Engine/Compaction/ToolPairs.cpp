#include "Engine/Compaction/CompactionEngine.hpp"

#include <string>
#include <unordered_set>

namespace kestrune::CompactionEngine {

std::unordered_set<std::string> unansweredCalls(std::span<const ConversationMessage> messages) {
    std::unordered_set<std::string> calls;
    for (const ConversationMessage& message : messages) {
        if (message.role == MessageRole::assistant) {
            for (const ToolCallSpec& call : message.toolCalls)
                calls.insert(call.id);
        }
    }
    for (const ConversationMessage& message : messages) {
        if (message.role == MessageRole::tool && message.toolCallId)
            calls.erase(*message.toolCallId);
    }
    return calls;
}

// Two linear passes: forward, a result needs a call already seen; backward, a call needs a kept
// result still to come (or one that is awaited).
std::vector<ConversationMessage> keepToolPairs(std::vector<ConversationMessage> messages,
                                               const std::unordered_set<std::string>& awaited) {
    std::unordered_set<std::string> callsSeen;
    std::vector<bool> keep(messages.size(), true);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ConversationMessage& message = messages[i];
        if (message.role == MessageRole::assistant) {
            for (const ToolCallSpec& call : message.toolCalls)
                callsSeen.insert(call.id);
        } else if (message.role == MessageRole::tool) {
            keep[i] = message.toolCallId && callsSeen.contains(*message.toolCallId);
        }
    }
    std::unordered_set<std::string> resultsAhead;
    for (std::size_t i = messages.size(); i-- > 0;) {
        ConversationMessage& message = messages[i];
        if (message.role == MessageRole::tool && keep[i]) {
            resultsAhead.insert(*message.toolCallId);
        } else if (message.role == MessageRole::assistant && !message.toolCalls.empty()) {
            std::erase_if(message.toolCalls, [&](const ToolCallSpec& call) {
                return !resultsAhead.contains(call.id) && !awaited.contains(call.id);
            });
            keep[i] = !message.toolCalls.empty() || !message.content.empty();
        }
    }
    std::vector<ConversationMessage> kept;
    kept.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (keep[i])
            kept.push_back(std::move(messages[i]));
    }
    return kept;
}

} // namespace kestrune::CompactionEngine
