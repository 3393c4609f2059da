/*
 * Answers every hook event with permission to go on, and converts events to and from their text
 * names.
 */
#include "Model/Configuration/HookRunner.hpp"

#include <array>

namespace kestrune {

namespace {

using Event = HookRunner::Event;

// Listed in the order of the Event enumerators; a change to one list needs the same change in the
// other.
constexpr std::array<std::string_view, 6> eventRawValues{
    "SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop",
};

} // namespace

HookRunner::Decision HookRunner::run(Event) {
    return Decision{true, std::nullopt};
}

std::string_view rawValue(Event event) {
    return rawValueIn(eventRawValues, event);
}

template <> std::optional<Event> fromRawValue<Event>(std::string_view text) {
    return caseIn<Event>(eventRawValues, text);
}

} // namespace kestrune
