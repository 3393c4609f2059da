/*
 * Rewrites a conversation in one pass so that no user message directly follows another user
 * message or a tool result. inTurnOrder compares each message with the last one already written
 * out, then joins it, puts a note before it or moves it over unchanged. Messages of other roles
 * pass through as they are.
 */
#include "Inference/Http/ChatTurnOrder.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// A prompt's parts, its text among them: a message of text alone has none of its own.
std::vector<MessageContentPart> promptParts(const ConversationMessage& message) {
    // When the parts already hold text, content is left out so that the text is not sent twice.
    // Content "hi" with one picture gives a text part and then the picture.
    const bool textInParts = std::ranges::any_of(message.parts, [](const MessageContentPart& part) {
        return !part.isImageURL() && !part.value.empty();
    });
    std::vector<MessageContentPart> parts;
    if (!textInParts && !message.content.empty())
        parts.push_back(MessageContentPart::text(message.content));
    for (const MessageContentPart& part : message.parts)
        if (part.isImageURL() || !part.value.empty())
            parts.push_back(part);
    return parts;
}

void joinPrompt(ConversationMessage& earlier, const ConversationMessage& later) {
    // Parts are built before content changes, because promptParts reads earlier.content. Two
    // messages of text alone keep empty parts.
    if (!earlier.parts.empty() || !later.parts.empty()) {
        std::vector<MessageContentPart> parts = promptParts(earlier);
        std::ranges::copy(promptParts(later), std::back_inserter(parts));
        earlier.parts = std::move(parts);
    }
    if (earlier.content.empty())
        earlier.content = later.content;
    else if (!later.content.empty())
        earlier.content = std::string(earlier.content) + "\n\n" + std::string(later.content);
    // One real prompt makes the joined message real.
    earlier.isSynthetic = earlier.isSynthetic && later.isSynthetic;
}

ConversationMessage noReply(Date at) {
    ConversationMessage note;
    note.role = MessageRole::assistant;
    note.content = std::string(noReplyNote);
    note.createdAt = at;
    note.isSynthetic = true;
    return note;
}

} // namespace

std::vector<ConversationMessage> inTurnOrder(std::vector<ConversationMessage> messages) {
    std::vector<ConversationMessage> ordered;
    ordered.reserve(messages.size());
    for (ConversationMessage& message : messages) {
        if (message.role == MessageRole::user && !ordered.empty()) {
            const ConversationMessage& before = ordered.back();
            // A joined message stays last in the list, so three prompts in a row fold into one.
            if (before.role == MessageRole::user) {
                joinPrompt(ordered.back(), message);
                continue;
            }
            // The note takes the prompt's date. Tool, user becomes tool, note, user.
            if (before.role == MessageRole::tool)
                ordered.push_back(noReply(message.createdAt));
        }
        ordered.push_back(std::move(message));
    }
    return ordered;
}

} // namespace kestrune
