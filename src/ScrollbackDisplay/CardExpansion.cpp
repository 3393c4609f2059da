#include "ScrollbackDisplay/CardExpansion.hpp"

#include "Engine/Scrollback/CardStatus.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

bool subagentStartsExpanded(const ScrollbackEntry& entry) {
    const std::string status = lowercased(entry.status.value_or(""));
    if (status == CardStatus::error || status == "failed")
        return true;
    return !entry.body.empty() && !entry.isCollapsed && !entry.isStreaming;
}

} // namespace

bool startsExpanded(const ScrollbackEntry& entry) {
    switch (entry.kind) {
    case ScrollbackEntryKind::thinking:
        return entry.isStreaming;
    case ScrollbackEntryKind::tool:
        // Exactly these words: a tool's status is the engine's, not free text.
        return entry.status == CardStatus::error || entry.status == "failed";
    case ScrollbackEntryKind::subagent:
        return subagentStartsExpanded(entry);
    default:
        return true;
    }
}

bool expandedAfterChange(const ScrollbackEntry& before, const ScrollbackEntry& after, bool expanded) {
    // Tool and subagent cards fold only by a click: a finishing call must not shut what the user opened.
    if (after.kind != ScrollbackEntryKind::thinking)
        return expanded;
    if (!before.isStreaming && after.isStreaming)
        expanded = true;
    if (before.isStreaming && !after.isStreaming && after.isCollapsed)
        expanded = false;
    if (!before.isCollapsed && after.isCollapsed && !after.isStreaming)
        expanded = false;
    return expanded;
}

} // namespace kestrune
