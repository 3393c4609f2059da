/*
 * Folds a session's entries into display items and, when only the ends of the entries changed,
 * reuses the items in between. A whole fold records a span for each item: the entry it begins at
 * and the last entry that decided it. A refold lines the new entries up with the old ones by
 * pointer, keeps the run of items whose spans lie within the shared stretch, and folds only what
 * stands before and after it. The checks come before the first write to a member, so a refusal
 * leaves the fold as it was.
 */
#include "TrackedFold.hpp"

#include <algorithm>
#include <iterator>

namespace kestrune {

TrackedFold TrackedFold::of(std::vector<SharedEntry> entries) {
    TrackedFold fold;
    fold.entries = std::move(entries);
    fold.items = ScrollbackDisplayItem::buildRange(fold.entries, 0, fold.entries.size(), fold.spans);
    bool repeats = false;
    for (const ScrollbackDisplayItem& item : fold.items) {
        // The insert stands first so that it runs for every item; behind a true `repeats` it would
        // be skipped and the set would miss the later identities.
        repeats = !fold.identities.insert(item.identity()).second || repeats;
    }
    if (repeats) {
        fold.items = ScrollbackDisplayItem::uniqued(std::move(fold.items));
        fold.spans.clear();
    }
    return fold;
}

bool TrackedFold::refoldChanged(const std::vector<SharedEntry>& next, std::size_t limit) {
    if (items.empty() || spans.size() != items.size() || next.empty()) {
        return false;
    }
    // Cards are shared and never changed in place, so the same pointer is the same card.
    const auto start = std::ranges::find(entries, next.front());
    if (start == entries.end()) {
        return false;
    }
    const auto dropped = static_cast<std::size_t>(start - entries.begin());
    std::size_t changed = dropped;
    // With entries A B C D and next B C E, `dropped` is 1 and the walk stops at D against E, so
    // `changed` is 3.
    while (changed < entries.size() && changed - dropped < next.size() &&
           entries[changed] == next[changed - dropped]) {
        ++changed;
    }
    // Kept: from the first item past the dropped entries to before the first that looked at a change.
    std::size_t keptFirst = 0;
    while (keptFirst < items.size() && spans[keptFirst].first < dropped) {
        ++keptFirst;
    }
    std::size_t keptEnd = keptFirst;
    while (keptEnd < items.size() && spans[keptEnd].decidedBy < changed) {
        ++keptEnd;
    }
    if (keptFirst == keptEnd) {
        return false;
    }
    // Both are positions in `next`. With one item for each of A B C D, the items of B and C stay,
    // `frontEnd` is 0 and `tailFirst` is 2, so only E is folded. Had A and B shared an item, B
    // would be folded again as the front.
    const std::size_t frontEnd = spans[keptFirst].first - dropped;
    const std::size_t tailFirst = (keptEnd < items.size() ? spans[keptEnd].first : entries.size()) - dropped;
    // The first test also keeps the unsigned subtraction in the second from wrapping.
    if (tailFirst > next.size() || frontEnd + (next.size() - tailFirst) > limit) {
        return false;
    }
    std::vector<FoldSpan> frontSpans;
    std::vector<FoldSpan> tailSpans;
    std::vector<ScrollbackDisplayItem> front =
        ScrollbackDisplayItem::buildRange(next, 0, frontEnd, frontSpans);
    std::vector<ScrollbackDisplayItem> tail =
        ScrollbackDisplayItem::buildRange(next, tailFirst, next.size(), tailSpans);

    // A refolded item often comes back under its old identity, so an arriving one clashes only
    // with a kept item or another arrival.
    std::unordered_set<std::string> leaving;
    for (std::size_t i = 0; i < keptFirst; ++i) {
        leaving.insert(items[i].identity());
    }
    for (std::size_t i = keptEnd; i < items.size(); ++i) {
        leaving.insert(items[i].identity());
    }
    std::unordered_set<std::string> arriving;
    for (const auto* part : {&front, &tail}) {
        for (const ScrollbackDisplayItem& item : *part) {
            std::string identity = item.identity();
            if ((identities.contains(identity) && !leaving.contains(identity)) ||
                !arriving.insert(std::move(identity)).second) {
                return false; // a repeat: the whole fold drops it
            }
        }
    }

    // Erasing has to come before the merge, or an identity that leaves and comes back would be
    // lost.
    for (const std::string& identity : leaving) {
        identities.erase(identity);
    }
    identities.merge(arriving);
    std::vector<ScrollbackDisplayItem> folded = std::move(front);
    folded.reserve(folded.size() + (keptEnd - keptFirst) + tail.size());
    std::move(items.begin() + static_cast<std::ptrdiff_t>(keptFirst),
              items.begin() + static_cast<std::ptrdiff_t>(keptEnd), std::back_inserter(folded));
    std::ranges::move(tail, std::back_inserter(folded));
    std::vector<FoldSpan> foldedSpans = std::move(frontSpans);
    for (std::size_t i = keptFirst; i < keptEnd; ++i) {
        // Kept spans still count from the old first entry and move down by `dropped`; the front
        // and tail spans already count in `next`.
        foldedSpans.push_back({spans[i].first - dropped, spans[i].decidedBy - dropped});
    }
    std::ranges::copy(tailSpans, std::back_inserter(foldedSpans));
    items = std::move(folded);
    spans = std::move(foldedSpans);
    entries = next;
    return true;
}

} // namespace kestrune
