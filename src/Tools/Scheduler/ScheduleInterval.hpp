#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kestrune {

// How often a scheduled prompt falls due, from texts such as "30s", "5m", "2h" or "1d": a whole number
// above zero and one unit letter (either case), spaces around them allowed. Anything else, or more than
// a year, names no period: such a job is recorded but never falls due.
std::optional<std::chrono::milliseconds> parseScheduleInterval(std::string_view text);

} // namespace kestrune
