#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// Cuts long texts (tool output above all) to a character budget, keeping both ends.
namespace TextBudget {

// The budget with which tool results are cut before they reach the conversation.
inline constexpr std::int64_t toolOutputCharacters = 60'000;

// The text itself when it has at most `maxCharacters` characters; otherwise its first
// (max × 2) / 3 characters, a marker that counts what was left out, and its last max / 4
// characters. `maxCharacters` must not be negative.
std::string truncate(std::string_view text, std::int64_t maxCharacters);

} // namespace TextBudget

} // namespace kestrune
