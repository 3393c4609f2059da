#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Support/Json.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// Small readings of a conversation shared by the session's operations.
namespace SessionTranscript {

// One block per message, in order: "### <role>\n<content>".
std::vector<std::string> blocks(std::span<const ConversationMessage> messages);

// The calls as the chat history's assistant line lists them:
// {"id", "type": "function", "function": {"name", "arguments"}} each, in order.
Json toolCallDictionaries(std::span<const ToolCallSpec> calls);

// The last assistant message whose content is not empty (not trimmed).
std::optional<ConversationMessage> lastAssistantMessage(std::span<const ConversationMessage> messages);

} // namespace SessionTranscript

} // namespace kestrune
