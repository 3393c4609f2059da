#include "Engine/Session/UnfinishedToolRound.hpp"

#include <string>
#include <unordered_map>

namespace kestrune::UnfinishedToolRound {

std::vector<ToolOutcome> interruptedOutcomes(const std::vector<ConversationMessage>& messages) {
    std::size_t reply = messages.size();
    while (reply > 0 && messages[reply - 1].role == MessageRole::tool)
        --reply;
    if (reply == 0 || messages[reply - 1].role != MessageRole::assistant)
        return {};
    const ConversationMessage& open = messages[reply - 1];
    // The results of one id answer its calls in order, so the calls of an id past its results are open.
    std::unordered_map<std::string, std::size_t> results;
    for (std::size_t i = reply; i < messages.size(); ++i)
        if (messages[i].toolCallId)
            ++results[*messages[i].toolCallId];
    std::vector<ToolOutcome> outcomes;
    for (const ToolCallSpec& call : open.toolCalls) {
        if (std::size_t& answered = results[call.id]; answered > 0) {
            --answered;
            continue;
        }
        outcomes.emplace_back(call, ToolResult::fail(std::string(interruptedOutput)));
    }
    return outcomes;
}

} // namespace kestrune::UnfinishedToolRound
