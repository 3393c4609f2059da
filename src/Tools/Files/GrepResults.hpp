#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr std::string_view noMatchesText = "No matches";
inline constexpr std::size_t grepOutputCharacters = 100000;

// The first grepOutputCharacters characters of grep's output.
std::string cutGrepOutput(std::string_view output);

} // namespace kestrune
