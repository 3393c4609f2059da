/*
 * Reads a conversation without changing it: as headed text blocks, as a JSON list of tool calls,
 * or as its last non-empty answer. The functions share no state and return values of their own, so
 * a result outlives the messages it came from.
 */
#include "Engine/Session/SessionTranscript.hpp"

#include <algorithm>

namespace kestrune::SessionTranscript {

std::vector<std::string> blocks(std::span<const ConversationMessage> messages) {
    std::vector<std::string> result;
    result.reserve(messages.size());
    for (const ConversationMessage& message : messages)
        result.push_back("### " + std::string(rawValue(message.role)) + "\n" + message.content);
    return result;
}

Json toolCallDictionaries(std::span<const ToolCallSpec> calls) {
    // Made an array up front, so no calls give an empty list.
    Json list = Json::array();
    for (const ToolCallSpec& call : calls)
        list.push_back({{"id", call.id},
                        {"type", "function"},
                        {"function", {{"name", call.name}, {"arguments", call.argumentsJSON}}}});
    return list;
}

std::optional<ConversationMessage> lastAssistantMessage(std::span<const ConversationMessage> messages) {
    // Searching from the back passes over a final reply that holds only tool calls.
    const auto found =
        std::find_if(messages.rbegin(), messages.rend(), [](const ConversationMessage& message) {
            return message.role == MessageRole::assistant && !message.content.empty();
        });
    if (found == messages.rend())
        return std::nullopt;
    return *found;
}

} // namespace kestrune::SessionTranscript
