#pragma once

#include "Model/Records/ScrollbackEntry.hpp"
#include "RichText/ReasoningText.hpp" // reasoningDisplayText: the reasoning card shows it

#include <optional>
#include <string>

namespace kestrune {

// How long the model reasoned ("3.2s", "2m 5s"); none while streaming, under 50 ms, or without a
// measured duration. A card rebuilt from history has none: its age is not how long it reasoned.
std::optional<std::string> thinkingDurationText(const ScrollbackEntry& entry);
// "Thinking…", "Thought for 3.2s" or "Thought".
std::string thinkingTitle(const ScrollbackEntry& entry);

} // namespace kestrune
