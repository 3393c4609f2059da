#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Engine/Context/TokenEstimate.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <optional>

namespace kestrune::CompactionEngine {

namespace {

// The last messages, reaching back over tool results to the call they answer, without system
// messages and without anything left unpaired (a call still awaiting its result stays).
std::vector<ConversationMessage> keptTail(std::vector<ConversationMessage>& messages) {
    const AwaitedCalls awaited = unansweredCalls(messages);
    std::size_t start = messages.size() > hardTruncationTail ? messages.size() - hardTruncationTail : 0;
    while (start > 0 && messages[start].role == MessageRole::tool)
        --start;
    std::vector<ConversationMessage> tail;
    for (std::size_t i = start; i < messages.size(); ++i) {
        if (messages[i].role != MessageRole::system)
            tail.push_back(std::move(messages[i]));
    }
    return keepToolPairs(std::move(tail), awaited);
}

void cutToBudget(ConversationMessage& message, std::int64_t budget) {
    message.content = truncateMiddle(stripInlineImageData(message.content), budget);
    for (MessageContentPart& part : message.parts) {
        if (part.isImageURL()) {
            if (startsWith(part.value, "data:"))
                part = MessageContentPart::text(std::string(imageOmittedContextFull));
        } else if (!fitsCharacters(part.value, budget)) {
            part.value = truncateMiddle(part.value, budget);
        }
    }
    message.thinking.reset();
    for (ToolCallSpec& call : message.toolCalls)
        call.argumentsJSON = shortenToolArguments(call.argumentsJSON, budget);
}

// The earlier half of the calls of the first reply in `messages` with more than one, and their
// results; false when no reply has more than one call.
bool dropEarlierHalfOfCalls(std::vector<ConversationMessage>& messages, std::int64_t& dropped) {
    const auto reply = std::ranges::find_if(messages, [](const ConversationMessage& message) {
        return message.role == MessageRole::assistant && message.toolCalls.size() > 1;
    });
    if (reply == messages.end())
        return false;
    const auto half = static_cast<std::ptrdiff_t>(reply->toolCalls.size() / 2);
    AwaitedCalls goneCalls;
    for (auto call = reply->toolCalls.begin(); call != reply->toolCalls.begin() + half; ++call)
        ++goneCalls[call->id];
    reply->toolCalls.erase(reply->toolCalls.begin(), reply->toolCalls.begin() + half);
    dropped += half;
    // Each gone call takes the first result of its id with it.
    const std::size_t replyIndex = static_cast<std::size_t>(reply - messages.begin());
    std::vector<ConversationMessage> kept;
    kept.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ConversationMessage& message = messages[i];
        if (i > replyIndex && message.role == MessageRole::tool && message.toolCallId) {
            if (const auto found = goneCalls.find(*message.toolCallId);
                found != goneCalls.end() && found->second > 0) {
                --found->second;
                continue;
            }
        }
        kept.push_back(std::move(message));
    }
    messages = std::move(kept);
    return true;
}

// A reply of more calls than the target holds (thousands of small ones) keeps its latest calls and
// results, and says how many went before them. A round still waiting for its results is left whole.
void keepLatestCalls(std::vector<ConversationMessage>& messages, std::int64_t targetTokens) {
    if (!unansweredCalls(messages).empty())
        return;
    std::int64_t dropped = 0;
    while (TokenEstimate::total(messages) > targetTokens && dropEarlierHalfOfCalls(messages, dropped)) {
    }
    if (dropped == 0)
        return;
    const auto reply = std::ranges::find_if(messages, [](const ConversationMessage& message) {
        return message.role == MessageRole::assistant && !message.toolCalls.empty();
    });
    const std::string note =
        "[" + std::to_string(dropped) + " earlier tool calls of this reply omitted — context full]";
    reply->content = reply->content.empty() ? note : note + "\n" + std::string(reply->content);
}

} // namespace

std::vector<ConversationMessage> hardTruncate(std::vector<ConversationMessage> messages,
                                              std::int64_t targetTokens, Date now) {
    std::optional<ConversationMessage> system;
    for (const ConversationMessage& message : messages) {
        if (message.role == MessageRole::system) {
            system = message;
            system->content = truncateMiddle(system->content, hardTruncationSystemCharacters);
            break;
        }
    }
    std::vector<ConversationMessage> tail = keptTail(messages);
    std::int64_t budget = targetTokens * 3 / static_cast<std::int64_t>(tail.size() + 1);
    if (budget < hardTruncationMinimumBudget)
        budget = hardTruncationMinimumBudget;

    std::vector<ConversationMessage> result;
    result.reserve(tail.size() + 2);
    if (system)
        result.push_back(std::move(*system));
    result.push_back(syntheticMessage(std::string(emergencyNote), now));
    for (ConversationMessage& message : tail) {
        cutToBudget(message, budget);
        result.push_back(std::move(message));
    }
    keepLatestCalls(result, targetTokens);
    return result;
}

} // namespace kestrune::CompactionEngine
