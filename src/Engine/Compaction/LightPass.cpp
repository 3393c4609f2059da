/*
 * Shortens the messages of a conversation one at a time, without removing or reordering them. A
 * first walk from the end finds the latest user message with an image; a second treats each
 * message by its role. User messages lose inline image data but their words are not cut to a
 * length, while the other roles are held to the character limits of the chosen strength.
 */
#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/TextBudget.hpp"
#include "Support/Text.hpp"

#include <optional>

namespace kestrune::CompactionEngine {

namespace {

bool carriesImage(const ConversationMessage& message) {
    if (message.role != MessageRole::user)
        return false;
    for (const MessageContentPart& part : message.parts) {
        if (part.isImageURL())
            return true;
    }
    return message.content.find("data:image") != std::string::npos;
}

// The cut counts the characters itself; a text of no more bytes than the limit needs no count.
template <typename Text, typename Cut> void cutToLimit(Text& text, std::int64_t limit, Cut cut) {
    if (static_cast<std::int64_t>(text.size()) > limit)
        text = cut(text, limit);
}

// Inline images are the heaviest payload; only the latest message with images keeps them.
void lightenUserMessage(ConversationMessage& message, bool keepsImages) {
    // Data URLs inside text are replaced even in the message that keeps its images; keepsImages
    // spares image parts only.
    message.content = stripInlineImageData(message.content);
    std::vector<MessageContentPart> parts;
    parts.reserve(message.parts.size() + 1);
    std::size_t dropped = 0;
    for (MessageContentPart& part : message.parts) {
        if (!part.isImageURL()) {
            // A linked image stays in older messages too, since its part holds an address rather
            // than the image data.
            parts.push_back(MessageContentPart::text(stripInlineImageData(part.value)));
        } else if (keepsImages || !startsWith(part.value, "data:")) {
            parts.push_back(std::move(part));
        } else {
            ++dropped;
        }
    }
    // One note stands for all the dropped images of this message, which is the extra place
    // reserved above.
    if (dropped > 0)
        parts.push_back(MessageContentPart::text("[ " + std::to_string(dropped) +
                                                 " earlier image(s) omitted from context ]"));
    message.parts = std::move(parts);
}

} // namespace

const LightPassLimits& lightPassLimits(bool aggressive) {
    return aggressive ? aggressiveLimits : normalLimits;
}

std::vector<ConversationMessage> lightPass(std::vector<ConversationMessage> messages, bool aggressive) {
    const LightPassLimits& limits = lightPassLimits(aggressive);
    std::optional<std::size_t> keptImageMessage;
    // Testing before decrementing lets the unsigned index reach 0 without wrapping, and an empty
    // list skips the loop.
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (carriesImage(messages[i])) {
            keptImageMessage = i;
            break;
        }
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ConversationMessage& message = messages[i];
        switch (message.role) {
        case MessageRole::system:
            cutToLimit(message.content, limits.systemContent, truncateMiddle);
            break;
        case MessageRole::user:
            // When no message carries an image the optional is empty and equals no index, so
            // keepsImages is false throughout.
            lightenUserMessage(message, keptImageMessage == i);
            break;
        case MessageRole::assistant:
            cutToLimit(message.content, limits.assistantContent, truncateMiddle);
            if (message.thinking)
                cutToLimit(*message.thinking, limits.assistantThinking, truncateMiddle);
            // Arguments get their own cut because a plain cut in the middle would leave broken
            // JSON.
            for (ToolCallSpec& call : message.toolCalls)
                cutToLimit(call.argumentsJSON, limits.toolArguments, shortenToolArguments);
            break;
        case MessageRole::tool:
            cutToLimit(message.content, limits.toolContent, TextBudget::truncate);
            break;
        }
    }
    return messages;
}

} // namespace kestrune::CompactionEngine
