/*
 * Translates hook events to and from their text names through one table searched in both
 * directions, and hands out the single shared runner.
 */
#include "Model/HookRunner.hpp"

#include <array>

namespace kestrune {

namespace {

using Event = HookRunner::Event;

// Both lookups scan this table, so an event without a row yields an empty name and its text is not
// recognised when read.
constexpr std::array<std::pair<Event, std::string_view>, 6> eventNames{{
    {Event::sessionStart, "SessionStart"},
    {Event::sessionEnd, "SessionEnd"},
    {Event::userPromptSubmit, "UserPromptSubmit"},
    {Event::preToolUse, "PreToolUse"},
    {Event::postToolUse, "PostToolUse"},
    {Event::stop, "Stop"},
}};

} // namespace

HookRunner& HookRunner::shared() {
    static HookRunner runner;
    return runner;
}

HookRunner::Decision HookRunner::run(Event) {
    return Decision{true, std::nullopt};
}

std::string_view rawValue(Event event) {
    for (const auto& [candidate, name] : eventNames)
        if (candidate == event)
            return name;
    return {};
}

template <> std::optional<Event> fromRawValue<Event>(std::string_view text) {
    for (const auto& [event, name] : eventNames)
        if (name == text)
            return event;
    return std::nullopt;
}

} // namespace kestrune
