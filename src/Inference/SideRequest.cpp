/*
 * Helpers for building a message with a fresh id and the current date, and for draining a sample
 * stream into a text callback.
 */
#include "Inference/SideRequest.hpp"

#include "Support/Dates.hpp"
#include "Support/Uuid.hpp"

namespace kestrune {

ConversationMessage sideMessage(MessageRole role, std::string content, bool isSynthetic) {
    ConversationMessage message;
    message.id = makeUuid();
    message.role = role;
    message.content = std::move(content);
    message.createdAt = currentDate();
    message.isSynthetic = isSynthetic;
    return message;
}

void readTextDeltas(SampleStream& stream, std::stop_token stop,
                    const std::function<void(const std::string&)>& onText) {
    // Other events are read and dropped, Finished included: the loop runs until the stream itself
    // ends.
    while (auto event = stream.next(stop)) {
        if (const auto* delta = event->as<SampleEvent::TextDelta>()) {
            onText(delta->text);
        }
    }
}

} // namespace kestrune
