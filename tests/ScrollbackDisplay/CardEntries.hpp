/*
 * Builds scrollback entries for the card tests. The more specific makers go through `card`, so
 * fields they don't set keep the defaults of `ScrollbackEntry`.
 */
#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrune::testkit {

inline ScrollbackEntry card(std::string id, ScrollbackEntryKind kind) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = kind;
    return entry;
}

inline ScrollbackEntry toolCall(std::string id, std::optional<std::string> toolName,
                                std::optional<std::string> status, bool collapsed = false) {
    ScrollbackEntry entry = card(std::move(id), ScrollbackEntryKind::tool);
    entry.toolName = std::move(toolName);
    entry.status = std::move(status);
    entry.isCollapsed = collapsed;
    return entry;
}

// Not collapsed: it is the status "done" that lets this call join a group in the display item
// tests.
inline ScrollbackEntry finishedRead(std::string id) {
    return toolCall(std::move(id), "read_file", "done");
}

inline ScrollbackEntry foldedThinking(std::string id) {
    ScrollbackEntry entry = card(std::move(id), ScrollbackEntryKind::thinking);
    entry.isCollapsed = true;
    return entry;
}

// Every call allocates a new card, so equal entries passed in twice give equal contents at
// different addresses.
inline std::shared_ptr<const ScrollbackEntry> shared(ScrollbackEntry entry) {
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

} // namespace kestrune::testkit
