#include "Model/Records/ScrollbackEntry.hpp"

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 8> rawValues{"user",   "assistant", "thinking", "tool",
                                                    "system", "error",     "todo",     "subagent"};

} // namespace

std::string_view rawValue(ScrollbackEntryKind kind) {
    return rawValueIn(rawValues, kind);
}

template <> std::optional<ScrollbackEntryKind> fromRawValue<ScrollbackEntryKind>(std::string_view text) {
    return caseIn<ScrollbackEntryKind>(rawValues, text);
}

} // namespace kestrune
