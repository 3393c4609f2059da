#pragma once

#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace kestrune {

// A session's folded items with the entries they were folded from and where each item came from, so a
// change at either end of the entries (cards appended or changed at the end, the oldest dropped by the
// cap on shown cards) folds only the items it reaches. Equal to a whole fold of the same entries.
struct TrackedFold {
    // What `items` were folded from. An item patched in place since keeps its old entry here, so the
    // next refold folds it again.
    std::vector<SharedEntry> entries;
    std::vector<ScrollbackDisplayItem> items;
    // One for each item; empty when a whole fold dropped repeated identities: only a whole fold will do.
    std::vector<FoldSpan> spans;
    // Those of the items.
    std::unordered_set<std::string> identities;

    // A whole fold. Pure: any thread may call it.
    static TrackedFold of(std::vector<SharedEntry> entries);

    // Folds `next` again from the items no change reaches, folding at most `limit` entries afresh.
    // False, and nothing changed, when that cannot be: no item is kept, more than `limit` entries
    // would be folded, or a folded item repeats the identity of another.
    bool refoldChanged(const std::vector<SharedEntry>& next, std::size_t limit);
};

} // namespace kestrune
