#pragma once

#include <string_view>

namespace kestrune {

// Console lines go to standard error: they never mix into what a program prints as its output (the
// headless driver's streamed answer).

// The one console error line: "[Kestrune:<tag>:error] <message>".
void logError(std::string_view message, std::string_view tag);

// A plain console line (used by the few components that announce themselves).
void logLine(std::string_view line);

} // namespace kestrune
