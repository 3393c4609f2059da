/*
 * Converts card kinds to their words and back through one table, so both directions agree.
 */
#include "Model/Records/ScrollbackEntry.hpp"

namespace kestrune {

namespace {

// Order must follow ScrollbackEntryKind: "tool" at index 3 reads back as
// ScrollbackEntryKind::tool.
constexpr std::array<std::string_view, 8> entryKindRawValues{"user",   "assistant", "thinking", "tool",
                                                             "system", "error",     "todo",     "subagent"};

} // namespace

std::string_view rawValue(ScrollbackEntryKind kind) {
    return rawValueIn(entryKindRawValues, kind);
}

template <> std::optional<ScrollbackEntryKind> fromRawValue<ScrollbackEntryKind>(std::string_view text) {
    return caseIn<ScrollbackEntryKind>(entryKindRawValues, text);
}

} // namespace kestrune
