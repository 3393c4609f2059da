#pragma once

#include "Engine/Session/SessionSnapshot.hpp"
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

// What an end of the list says of the session's cards beyond it: "4,880 earlier turns", "1 later
// turn", or, when they are all of one turn, "1,880 earlier cards"; empty when there are none.
std::string beyondLabel(const SessionSnapshot::Beyond& beyond, bool earlier);

} // namespace kestrune::SessionScreenRules
