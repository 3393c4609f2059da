#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// The text whole when it has at most `longest` characters, else its first `kept` and "…".
std::string cutToCharacters(std::string_view text, std::size_t longest, std::size_t kept);

} // namespace kestrune
