#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The demo guide session: its title, system prompt and welcome text.
namespace DemoSessionSeed {

inline constexpr std::string_view title = "Demo \u00b7 Feature guide";

std::string systemPrompt(std::string_view workspacePath);
// The welcome, then the screenshot tour the demo backend's tour reply also carries.
std::string welcomeMarkdown();

} // namespace DemoSessionSeed

} // namespace kestrune
