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
    return graphemePrefix(text, QueuedPrompt::previewCharacters - 3) + "…";
}

} // namespace

QueuedPrompt QueuedPrompt::of(const PendingUserInput& input) {
    return {.id = input.id,
            .preview = previewOf(input),
            .hasAttachments = input.hasAttachments,
            .version = input.version};
}

} // namespace kestrune
