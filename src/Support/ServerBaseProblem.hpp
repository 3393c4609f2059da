#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Why `typed` (trimmed) cannot be a model server's API base, and what to type instead: blank, spaces in
// it, no http:// or https:// in front ("localhost:11434/v1", as servers' guides often write it), another
// scheme, or no URL at all. None for a usable base.
std::optional<std::string> serverBaseProblem(std::string_view typed);

} // namespace kestrune
