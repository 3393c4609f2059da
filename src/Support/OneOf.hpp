#pragma once

#include <algorithm>
#include <string_view>

namespace kestrune {

// Whether `word` is one of `words` (any range of things comparable with a string_view).
bool isOneOf(const auto& words, std::string_view word) {
    return std::ranges::find(words, word) != std::ranges::end(words);
}

} // namespace kestrune
