#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// An image attached to a user message, loaded for the on-device model. Only how many there are
// reaches the model; the bytes are read so that unreadable attachments are not counted.
struct ApplePromptImage {
    std::string data;
    std::string mimeType;
    std::string label;

    // From a data URL, a file URL or an absolute path; nullopt when nothing usable is there.
    static std::optional<ApplePromptImage> load(std::string_view url);
};

// How a conversation is put to the on-device model: the system messages become its instructions, the
// rest one labelled plain-text prompt.
namespace ApplePrompt {

std::string makeInstructions(const std::vector<ConversationMessage>& messages);
// The images of the last six user messages, at most the last four of them.
std::vector<ApplePromptImage> promptImages(const std::vector<ConversationMessage>& messages);
std::string makePrompt(const std::vector<ConversationMessage>& messages);
// The prompt of a retry, which says that the images could not be handed over.
std::string retryPrompt(const std::string& prompt, std::size_t imageCount);

} // namespace ApplePrompt

} // namespace kestrune
