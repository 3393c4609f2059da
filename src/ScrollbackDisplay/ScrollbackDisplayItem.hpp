#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

using SharedEntry = std::shared_ptr<const ScrollbackEntry>;

// A folded run of finished tool calls and subagent runs. The label and both flags are worked out once,
// when the item is built, so drawing the group does no counting.
struct VerbGroup {
    // "vg:" and the id of the first member: a run that grows at its end keeps its identity.
    std::string id;
    std::vector<SharedEntry> members;
    std::string label;
    bool isRunning = false;
    bool hasFailed = false;
};

// One row of the scrollback list: an entry on its own, or a group. It shares the scrollback's cards,
// so folding a session copies pointers and never a card's body.
struct ScrollbackDisplayItem {
    std::variant<SharedEntry, VerbGroup> content;

    // "e:" and the entry's id, or the group's id; the prefixes keep an entry and the group it starts apart.
    std::string identity() const;
    const ScrollbackEntry* entry() const;
    const VerbGroup* group() const;

    // Entries compare by value, groups by id, members (by value), label and flags.
    bool operator==(const ScrollbackDisplayItem& other) const;

    // The items of one session's entries, in order. Pure: any thread may call it.
    static std::vector<ScrollbackDisplayItem> build(const std::vector<SharedEntry>& entries);
    // The items without repeated identities; the first of each stays.
    static std::vector<ScrollbackDisplayItem> uniqued(std::vector<ScrollbackDisplayItem> items);
};

// The summary line of a group, such as "Read 3 files, Searched 2 patterns": each kind in order of first
// appearance, in running verbs when any member is in progress.
std::string makeLabel(const std::vector<SharedEntry>& members);

} // namespace kestrune
