/*
 * Folds a session's entries into rows: a run of groupable tool and subagent entries becomes one
 * group, and other entries keep rows of their own. build folds the whole list with buildRange and
 * then drops repeated identities, while buildRange alone keeps repeats and reports where each row
 * came from. The variant in an item decides its kind, and identity, equality and the accessors
 * branch on it.
 */
#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include "Engine/Scrollback/CardStatus.hpp"
#include "ScrollbackDisplay/EntryStates.hpp"
#include "ScrollbackDisplay/ToolCardText.hpp"
#include "ScrollbackDisplay/VerbGroupKind.hpp"

#include <algorithm>
#include <unordered_set>

namespace kestrune {

namespace {

// Subagent entries join a run in any state, even streaming or failed, which is why a group carries
// running and failed flags. Tool entries must pass the tests below.
bool isGroupable(const ScrollbackEntry& entry) {
    if (entry.kind == ScrollbackEntryKind::subagent)
        return true;
    if (entry.kind != ScrollbackEntryKind::tool || !VerbGroupKind::classify(entry))
        return false;
    // A call that did not do its work stands on its own line, saying so.
    if (entry.status == CardStatus::error || questionDeclined(entry))
        return false;
    // A collapsed call joins whatever its remaining status; an open one must have stopped
    // streaming and be done.
    return entry.isCollapsed || (!entry.isStreaming && entry.status == CardStatus::done);
}

// Finished reasoning that folds away inside a run.
bool isAbsorbable(const ScrollbackEntry& entry) {
    return entry.kind == ScrollbackEntryKind::thinking && entry.isCollapsed && !entry.isStreaming;
}

// Needs at least one member, since the id comes from the first. The members are moved last because
// the label and both flags are read from them.
VerbGroup makeGroup(std::vector<SharedEntry> members) {
    VerbGroup group;
    group.id = "vg:" + members.front()->id;
    group.label = makeLabel(members);
    group.isRunning = std::ranges::any_of(members, [](const SharedEntry& e) { return isInProgress(*e); });
    group.hasFailed = std::ranges::any_of(members, [](const SharedEntry& e) { return hasFailedStatus(*e); });
    group.members = std::move(members);
    return group;
}

// Compares the entries behind the pointers, so a reloaded but equal entry does not make a group
// differ.
bool sameEntries(const std::vector<SharedEntry>& a, const std::vector<SharedEntry>& b) {
    return std::ranges::equal(a, b, [](const SharedEntry& x, const SharedEntry& y) { return *x == *y; });
}

} // namespace

std::string ScrollbackDisplayItem::identity() const {
    if (const ScrollbackEntry* single = entry())
        return "e:" + single->id;
    return group()->id;
}

// Null means the item is a group, so an item's entry pointer must itself never be null: identity
// would then dereference a null group.
const ScrollbackEntry* ScrollbackDisplayItem::entry() const {
    const SharedEntry* single = std::get_if<SharedEntry>(&content);
    return single ? single->get() : nullptr;
}

const VerbGroup* ScrollbackDisplayItem::group() const {
    return std::get_if<VerbGroup>(&content);
}

bool ScrollbackDisplayItem::operator==(const ScrollbackDisplayItem& other) const {
    // Past this check both sides hold the same kind, so the other side's entry or group can be
    // dereferenced below.
    if (content.index() != other.content.index())
        return false;
    if (const ScrollbackEntry* single = entry())
        return *single == *other.entry();
    const VerbGroup& mine = *group();
    const VerbGroup& theirs = *other.group();
    return mine.id == theirs.id && sameEntries(mine.members, theirs.members) && mine.label == theirs.label &&
           mine.isRunning == theirs.isRunning && mine.hasFailed == theirs.hasFailed;
}

std::vector<ScrollbackDisplayItem> ScrollbackDisplayItem::build(const std::vector<SharedEntry>& entries) {
    std::vector<FoldSpan> spans;
    return uniqued(buildRange(entries, 0, entries.size(), spans));
}

std::vector<ScrollbackDisplayItem> ScrollbackDisplayItem::buildRange(const std::vector<SharedEntry>& entries,
                                                                     std::size_t first, std::size_t last,
                                                                     std::vector<FoldSpan>& spans) {
    std::vector<ScrollbackDisplayItem> items;
    std::size_t i = first;
    while (i < last) {
        if (!isGroupable(*entries[i]) && !isAbsorbable(*entries[i])) {
            items.push_back({entries[i]});
            spans.push_back({i, i});
            ++i;
            continue;
        }
        std::vector<SharedEntry> members;
        std::size_t j = i;
        // Absorbed reasoning is passed over without becoming a member. For tool, folded reasoning,
        // tool, text, the members are the two tools, j stops at 3, the span is {0, 3} and folding
        // resumes at the text.
        for (; j < last; ++j) {
            if (isGroupable(*entries[j]))
                members.push_back(entries[j]);
            else if (!isAbsorbable(*entries[j]))
                break;
        }
        // Recorded before the empty test because lone reasoning also depends on entry j: a
        // groupable one there would have absorbed it. Two folded reasoning entries alone give the
        // spans {0, 2} and {1, 2}.
        spans.push_back({i, j});
        if (members.empty()) {
            // Reasoning alone, not followed by a run: it keeps its row, and what follows is judged afresh.
            items.push_back({entries[i]});
            ++i;
            continue;
        }
        items.emplace_back().content.emplace<VerbGroup>(makeGroup(std::move(members)));
        i = j;
    }
    return items;
}

std::vector<ScrollbackDisplayItem> ScrollbackDisplayItem::uniqued(std::vector<ScrollbackDisplayItem> items) {
    std::unordered_set<std::string> seen;
    std::vector<ScrollbackDisplayItem> kept;
    kept.reserve(items.size());
    // The identity is taken before the item is moved from, and the order of the kept items does
    // not change.
    for (ScrollbackDisplayItem& item : items)
        if (seen.insert(item.identity()).second)
            kept.push_back(std::move(item));
    return kept;
}

} // namespace kestrune
