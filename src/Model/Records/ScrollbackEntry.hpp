#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"
#include "Support/SharedText.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

enum class ScrollbackEntryKind { user, assistant, thinking, tool, system, error, todo, subagent };

inline constexpr std::array allScrollbackEntryKinds{
    ScrollbackEntryKind::user, ScrollbackEntryKind::assistant, ScrollbackEntryKind::thinking,
    ScrollbackEntryKind::tool, ScrollbackEntryKind::system,    ScrollbackEntryKind::error,
    ScrollbackEntryKind::todo, ScrollbackEntryKind::subagent,
};

std::string_view rawValue(ScrollbackEntryKind kind);
template <> std::optional<ScrollbackEntryKind> fromRawValue<ScrollbackEntryKind>(std::string_view text);

// One card of a session's scrollback; identified by `id`. A streaming update replaces the whole
// card with the same id.
struct ScrollbackEntry {
    std::string id{};
    ScrollbackEntryKind kind = ScrollbackEntryKind::system;
    std::string title{};
    // Markdown for answers; an answer's card shares it with the answer's message.
    SharedText body{};
    bool isCollapsed = false;
    bool isStreaming = false;
    // Tool cards: the tool and the id of the call shown.
    std::optional<std::string> toolName{};
    std::optional<std::string> toolCallId{};
    // Tool and subagent cards: "running", "completed", ...
    std::optional<std::string> status{};
    Date createdAt{};
    // Subagent cards.
    std::optional<std::string> subagentType{};
    std::optional<std::string> activityLine{};
    bool isBackground = false;
    // A duration, for example how long the model reasoned.
    std::optional<std::int64_t> elapsedMs{};

    bool operator==(const ScrollbackEntry&) const = default;
};

// A card kept beside a conversation rather than made from it (an error, an answer cut short), shown
// after the conversation's first `position` messages.
struct PlacedScrollbackEntry {
    std::size_t position = 0;
    ScrollbackEntry entry{};
};

} // namespace kestrune
