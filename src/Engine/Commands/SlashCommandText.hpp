#pragma once

#include "Model/Records/Modes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The text split at the first run of spaces: the first piece, then everything after the first space
// following it (further spaces included), each only when not empty. Only U+0020 separates; leading
// spaces are skipped. The views point into `text`.
std::vector<std::string_view> splitAtSpacesOnce(std::string_view text);

// A typed slash command: its word lower-cased ("/" and all), and its argument as typed.
struct SlashCommandText {
    std::string word;
    std::string argument;

    static SlashCommandText parse(std::string_view text);
};

// "low", "medium", "high", and "xhigh" with its spellings ("x-high", "extra", "extra high", …), after
// trimming and lower-casing; none for anything else.
std::optional<ReasoningEffort> reasoningEffortNamed(std::string_view word);

// A rewind argument: empty opens the picker without a preselection; a decimal integer n preselects
// prompt n (counted from 1) as index max(n - 1, 0). None when the argument is not a number.
struct RewindRequest {
    std::optional<std::int64_t> preselectPromptIndex;
};
std::optional<RewindRequest> rewindRequest(std::string_view trimmedArgument);

// A recurring prompt: "<interval> <prompt>", or just a prompt every hour; an interval alone has an empty
// prompt. None for an empty argument.
struct LoopRequest {
    static constexpr std::string_view defaultInterval = "1h";

    std::string interval;
    std::string prompt;

    bool operator==(const LoopRequest&) const = default;
};
std::optional<LoopRequest> loopRequest(std::string_view argumentAsTyped);
// Why the request could never run, as the text of a card: an interval that names no period ("0m"), or
// a prompt of nothing but white space. None when the request can be scheduled.
std::optional<std::string> loopRefusal(const LoopRequest& request);

} // namespace kestrune
