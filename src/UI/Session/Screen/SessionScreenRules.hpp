#pragma once

#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::SessionScreenRules {

// The prompt as the pinned header shows it: its first two non-blank lines, each with its runs of
// white space made one space; the title when the body is blank.
std::string promptPreviewText(const ScrollbackEntry& entry);

struct PinnedPrompt {
    std::string id;
    std::string text;
    Date date;
    bool operator==(const PinnedPrompt&) const = default;
};

// The prompt pinned above the list: the prompt scrolled past the top of the list, if any, running or
// not (a prompt whose card is in view is never repeated above it). None with an empty preview.
std::optional<PinnedPrompt> pinnedPrompt(const std::vector<SharedEntry>& entries,
                                         const std::optional<std::string>& scrolledPastId);

// The space above `item` below `previous` (none for the first row): tighter between cards of work
// (reasoning, tools, subagents, groups) than around talk.
int spacingBetween(const ScrollbackDisplayItem* previous, const ScrollbackDisplayItem& item);

// The id of the list's bottom anchor: "tw.scrollback.bottom." and the session ("none" without one).
std::string bottomAnchorId(const std::string& sessionId);

} // namespace kestrune::SessionScreenRules
