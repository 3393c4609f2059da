#pragma once

#include "Model/Records/ComposerAttachment.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Support/Json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A prompt turned into what the model receives, what the "You" card and the queue show, and what
// the chat history file keeps.
struct BuiltUserMessage {
    // Role user: the body as a text part (when not empty), then the images with data URLs.
    ConversationMessage message;
    // The typed text and the attachment counts: "look [2 images] [1 file]".
    std::string displayBody;
    // The content parts of the history line: {"type":"text","text":…} and
    // {"type":"image_url","image_url":{"url":…}}.
    std::vector<Json> persistContent;

    bool operator==(const BuiltUserMessage&) const = default;
};

// `promptText` comes trimmed. Images with a data URL become image parts; every other attachment
// is mentioned as "@<path reference or file path>" after "\n\nAttached: " (an attachment with
// neither is only counted). The message always has at least one part. Never fails.
BuiltUserMessage buildUserMessage(std::string_view promptText,
                                  const std::vector<ComposerAttachment>& attachments, Date now);

// The chat history line of a prompt: {"type":"user","content":[…]}, and "interjection": true for
// a prompt delivered into a running turn.
Json userHistoryLine(const std::vector<Json>& persistContent, bool interjection);

} // namespace kestrune
