#pragma once

#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::SessionScreenRules {

// Whether an entry shows work still going on: streaming; a reasoning, tool or subagent card whose
// status is pending, in progress or running; an answer with no text yet that is pending or running
// (or has no status while the session runs).
bool isActiveWork(const ScrollbackEntry& entry, bool isRunning);

// The last user prompt when work follows it or the session runs; none otherwise.
const ScrollbackEntry* activePromptEntry(const std::vector<SharedEntry>& entries, bool isRunning);

// The prompt as the pinned header shows it: its first two non-blank lines, each with its runs of
// white space made one space; the title when the body is blank.
std::string promptPreviewText(const ScrollbackEntry& entry);

struct PinnedPrompt {
    std::string id;
    std::string text;
    Date date;
    bool operator==(const PinnedPrompt&) const = default;
};

// The prompt pinned above the list: while work goes on, the active prompt; else the prompt scrolled
// past the top of the list, if any. None with an empty scrollback or an empty preview.
std::optional<PinnedPrompt> pinnedPrompt(const std::vector<SharedEntry>& entries, bool isRunning,
                                         const std::optional<std::string>& scrolledPastId);

// The space above `item` below `previous` (none for the first row): tighter between cards of work
// (reasoning, tools, subagents, groups) than around talk.
int spacingBetween(const ScrollbackDisplayItem* previous, const ScrollbackDisplayItem& item);

// The id of the list's bottom anchor: "tw.scrollback.bottom." and the session ("none" without one).
std::string bottomAnchorId(const std::string& sessionId);

} // namespace kestrune::SessionScreenRules
