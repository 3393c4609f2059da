#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// What a speech-to-text session reports to its consumer.
struct ZoriSttEvent {
    enum class Kind { partial, done, error, ready };
    Kind kind = Kind::ready;
    // The transcript of a partial or done; the message of an error.
    std::string text;
    bool isFinal = false;
    bool speechFinal = false;

    bool operator==(const ZoriSttEvent&) const = default;
};

// One frame from the service, decoded: nullopt for a frame that is not a JSON object with a string
// "type", or whose type the client does not know. A field of the wrong type reads as absent.
std::optional<ZoriSttEvent> decodeSttFrame(std::string_view frame);

} // namespace kestrune
