#pragma once

#include "Model/Records/RawValue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The extension point for hooks at six moments of a session's life. Hook programs are not run
// yet, so every event is allowed.
class HookRunner {
  public:
    enum class Event { sessionStart, sessionEnd, userPromptSubmit, preToolUse, postToolUse, stop };

    struct Decision {
        bool allow = true;
        std::optional<std::string> reason;

        bool operator==(const Decision&) const = default;
    };

    Decision run(Event event);
};

// "SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop".
std::string_view rawValue(HookRunner::Event event);
template <> std::optional<HookRunner::Event> fromRawValue<HookRunner::Event>(std::string_view text);

} // namespace kestrune
