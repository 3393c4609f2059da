#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Reasoning text without the tags some models wrap it in: every "<thinking>", "</thinking>", "<think>"
// and "</think>" removed (exact case), nothing else touched. Shown as muted markdown.
std::string reasoningDisplayText(std::string_view source);

} // namespace kestrune
