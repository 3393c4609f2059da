#include "Engine/Compaction/CompactionEngine.hpp"

#include <algorithm>
#include <string>

namespace kestrune::CompactionEngine {

AwaitedCalls unansweredCalls(std::span<const ConversationMessage> messages) {
    // Only the last reply's round can still run: its results are recorded before the next reply.
    const auto reply =
        std::find_if(messages.rbegin(), messages.rend(), [](const ConversationMessage& message) {
            return message.role == MessageRole::assistant && !message.toolCalls.empty();
        });
    AwaitedCalls open;
    if (reply == messages.rend())
        return open;
    for (const ToolCallSpec& call : reply->toolCalls)
        ++open[call.id];
    for (auto result = messages.rbegin(); result != reply; ++result) {
        if (result->role != MessageRole::tool || !result->toolCallId)
            continue;
        if (auto found = open.find(*result->toolCallId); found != open.end() && found->second > 0)
            --found->second;
    }
    std::erase_if(open, [](const auto& calls) { return calls.second == 0; });
    return open;
}

// Two linear passes: forward, a result needs a call of its id already seen and not yet answered;
// backward, a call needs a kept result of its id still to come and not yet taken (or is awaited).
std::vector<ConversationMessage> keepToolPairs(std::vector<ConversationMessage> messages,
                                               const AwaitedCalls& awaited) {
    AwaitedCalls openCalls;
    std::vector<bool> keep(messages.size(), true);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ConversationMessage& message = messages[i];
        if (message.role == MessageRole::assistant) {
            for (const ToolCallSpec& call : message.toolCalls)
                ++openCalls[call.id];
        } else if (message.role == MessageRole::tool) {
            const auto found = message.toolCallId ? openCalls.find(*message.toolCallId) : openCalls.end();
            keep[i] = found != openCalls.end() && found->second > 0;
            if (keep[i])
                --found->second;
        }
    }
    AwaitedCalls resultsAhead;
    AwaitedCalls stillAwaited = awaited;
    const auto take = [](AwaitedCalls& counts, const std::string& id) {
        const auto found = counts.find(id);
        if (found == counts.end() || found->second == 0)
            return false;
        --found->second;
        return true;
    };
    for (std::size_t i = messages.size(); i-- > 0;) {
        ConversationMessage& message = messages[i];
        if (message.role == MessageRole::tool && keep[i]) {
            ++resultsAhead[*message.toolCallId];
        } else if (message.role == MessageRole::assistant && !message.toolCalls.empty()) {
            // A reply's calls come before its results, so its earlier calls of an id take them first.
            std::erase_if(message.toolCalls, [&](const ToolCallSpec& call) {
                return !take(resultsAhead, call.id) && !take(stillAwaited, call.id);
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
