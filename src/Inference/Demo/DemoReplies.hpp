#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The scripted answers of demo mode, picked by keyword from the user's last real prompt.
namespace DemoReplies {

inline constexpr std::string_view banner =
    "> **DEMO MODE** \u2014 scripted replies only. No calls to vEZ or any model server.";

// The last non-synthetic user message's text, trimmed; empty when there is none.
std::string prompt(const std::vector<ConversationMessage>& messages);
// The whole markdown reply, banner first.
std::string reply(const std::vector<ConversationMessage>& messages);
std::string replyForPrompt(const std::string& prompt);

// The "### Screenshot tour" section, shared with the guide session's welcome text.
std::string_view screenshotTour();

} // namespace DemoReplies

} // namespace kestrune
