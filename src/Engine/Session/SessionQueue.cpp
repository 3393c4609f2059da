/*
 * Turns built user messages into the records a session queues, and those records into the entries
 * the interface lists. The text is moved out of the built message, while a queue entry copies what
 * it needs and leaves its input unchanged.
 */
#include "Engine/Session/SessionQueue.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

std::string previewOf(const PendingUserInput& input) {
    std::string text = trimmed(input.displayBody);
    if (text.empty())
        return input.hasAttachments ? "Image attachment" : "Queued message";
    if (fitsCharacters(text, static_cast<std::int64_t>(QueuedPrompt::previewCharacters)))
        return text;
    // A 250-character body gives its first 97 characters and the ellipsis, 98 in all.
    return graphemePrefix(text, QueuedPrompt::previewCharacters - 3) + "…";
}

} // namespace

PendingUserInput PendingUserInput::of(BuiltUserMessage built, bool hasAttachments) {
    // Copied before the message is moved from, so the record and its message carry the same id.
    std::string id = built.message.id;
    return {.id = std::move(id),
            .message = std::move(built.message),
            .displayBody = std::move(built.displayBody),
            .persistContent = std::move(built.persistContent),
            .hasAttachments = hasAttachments};
}

PendingModelUserMessage PendingModelUserMessage::of(BuiltUserMessage built) {
    return {.message = std::move(built.message), .persistContent = std::move(built.persistContent)};
}

QueuedPrompt QueuedPrompt::of(const PendingUserInput& input) {
    return {.id = input.id,
            .preview = previewOf(input),
            .hasAttachments = input.hasAttachments,
            .version = input.version};
}

} // namespace kestrune
