#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <cstddef>
#include <span>
#include <string>

namespace kestrune {

// The recent conversation as short plain text, the context a side question is sent with: the last
// 8 user and assistant messages that are not synthetic, one "<role>: <first 400 characters>" line
// each, joined by line breaks; when longer than `maxCharacters`, only its last `maxCharacters`.
std::string recentTranscript(std::span<const ConversationMessage> messages, std::size_t maxCharacters);

} // namespace kestrune
