#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Support/Text.hpp"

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
    return result;
}

} // namespace kestrune::CompactionEngine
