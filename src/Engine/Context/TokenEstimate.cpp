/*
 * Prices a conversation in tokens from character counts alone: `total` adds up `message`, which in
 * turn uses the text and image prices.
 */
#include "Engine/Context/TokenEstimate.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::TokenEstimate {

std::int64_t characterTokens(std::int64_t characters) {
    // Catches zero and negative counts, so empty text still costs 1; 5 characters give 8 / 4 = 2.
    if (characters + 3 < 4)
        return 1;
    return (characters + 3) / 4;
}

std::int64_t imageTokens(std::string_view url) {
    if (!startsWith(url, "data:"))
        return remoteImageTokens;
    // The cap applies before the base is added, so an inline image costs at most 38,800 + 1,200 =
    // 40,000.
    return std::min(characterCount(url) / 3, inlineImageMaximumTokens) + inlineImageBaseTokens;
}

std::int64_t message(const ConversationMessage& message) {
    const std::int64_t contentTokens = characterTokens(characterCount(message.content));
    std::int64_t sum = contentTokens;
    if (message.thinking)
        sum += characterTokens(characterCount(*message.thinking));
    for (const ToolCallSpec& call : message.toolCalls)
        sum += characterTokens(characterCount(call.name) + characterCount(call.argumentsJSON)) +
               toolCallOverhead;
    for (const MessageContentPart& part : message.parts)
        sum += part.isImageURL() ? imageTokens(part.value) : characterTokens(characterCount(part.value));
    // With both present, the content is taken out of the sum so that text repeated in a part is
    // not charged twice. Content of 400 characters and an identical part make 200, less 100, so
    // 100. The larger side wins, so content longer than everything else still counts in full.
    if (!message.parts.empty() && !message.content.empty())
        return std::max(sum - contentTokens, contentTokens);
    return sum;
}

std::int64_t total(std::span<const ConversationMessage> messages) {
    std::int64_t sum = listOverhead;
    for (const ConversationMessage& item : messages)
        sum += message(item) + messageOverhead;
    return sum;
}

} // namespace kestrune::TokenEstimate
