#include "Engine/Session/UnfinishedToolRound.hpp"

#include <algorithm>
#include <string>

namespace kestrune::UnfinishedToolRound {

std::vector<ToolOutcome> interruptedOutcomes(const std::vector<ConversationMessage>& messages) {
    std::size_t reply = messages.size();
    while (reply > 0 && messages[reply - 1].role == MessageRole::tool)
        --reply;
    if (reply == 0 || messages[reply - 1].role != MessageRole::assistant)
        return {};
    const ConversationMessage& open = messages[reply - 1];
    std::vector<ToolOutcome> outcomes;
    for (const ToolCallSpec& call : open.toolCalls) {
        const bool answered =
            std::any_of(messages.begin() + static_cast<std::ptrdiff_t>(reply), messages.end(),
                        [&](const ConversationMessage& result) { return result.toolCallId == call.id; });
        if (!answered)
            outcomes.emplace_back(call, ToolResult::fail(std::string(interruptedOutput)));
    }
    return outcomes;
}

} // namespace kestrune::UnfinishedToolRound
