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

// Where a folded item comes from: the index of its first entry, and that of the entry that decided
// where it ends (the first entry it does not hold, or the end of the entries it was folded from); a
// single card decides by itself. Only a change at or after `decidedBy` can change the item.
struct FoldSpan {
    std::size_t first = 0;
    std::size_t decidedBy = 0;
    bool operator==(const FoldSpan&) const = default;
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
    // The items of entries [first, last), repeats kept, with the span of each in `spans`. Folding
    // starts afresh at every item, so the items of a range that begins where an item of the whole
    // list begins are that list's items from there on. Pure: any thread may call it.
    static std::vector<ScrollbackDisplayItem> buildRange(const std::vector<SharedEntry>& entries,
                                                         std::size_t first, std::size_t last,
                                                         std::vector<FoldSpan>& spans);
    // The items without repeated identities; the first of each stays.
    static std::vector<ScrollbackDisplayItem> uniqued(std::vector<ScrollbackDisplayItem> items);
};

// The summary line of a group, such as "Read 3 files, Searched 2 patterns": each kind in order of first
// appearance, in running verbs when any member is in progress.
std::string makeLabel(const std::vector<SharedEntry>& members);

} // namespace kestrune
