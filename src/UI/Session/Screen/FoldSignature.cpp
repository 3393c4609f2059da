/*
 * Tells whether rows already folded from the scrollback can be patched in place, and patches them.
 * `FoldSignature::of` condenses the entries into a signature, `canPatchFoldTail` compares an
 * earlier signature with a new one, and the two patch functions swap fresh entries into the
 * existing rows and return the indexes they touched. The last entry is handled apart from the live
 * ones before it throughout. Patching never adds, removes or moves a row, so a change that could
 * alter the grouping has to fail the comparison first.
 */
#include "FoldSignature.hpp"

#include "ScrollbackDisplay/EntryStates.hpp"

#include <algorithm>
#include <unordered_map>

namespace kestrune {

namespace {

bool isLive(const ScrollbackEntry& entry) {
    // A thinking entry counts even when it is no longer streaming.
    return entry.isStreaming || entry.kind == ScrollbackEntryKind::thinking;
}

bool anyInProgress(const std::vector<SharedEntry>& members) {
    return std::ranges::any_of(members, [](const SharedEntry& member) { return isInProgress(*member); });
}

} // namespace

FoldSignature FoldSignature::of(const std::string& sessionId, const std::vector<SharedEntry>& entries) {
    FoldSignature signature;
    // Tells the signature of an empty list from one that was never computed; `canPatchFoldTail`
    // rejects the latter.
    signature.isSet = true;
    signature.sessionId = sessionId;
    signature.count = entries.size();
    if (entries.empty()) {
        return signature;
    }
    const ScrollbackEntry& last = *entries.back();
    signature.lastId = last.id;
    signature.lastBodyBytes = last.body.size();
    signature.lastStatus = last.status.value_or("");
    signature.lastStreaming = last.isStreaming;
    signature.lastTitle = last.title;
    // Stops one short of the end, since the last entry has its own fields above.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        const ScrollbackEntry& entry = *entries[i];
        if (isLive(entry)) {
            // A missing time becomes -1, which keeps it apart from a real 0 ms. Sizes go into a
            // separate list because `canPatchFoldTail` compares the states but not the sizes, so a
            // growing body does not rule out a patch.
            signature.liveStates.push_back(
                {entry.id, entry.isStreaming, entry.isCollapsed, entry.elapsedMs.value_or(-1), entry.title});
            signature.liveSizes.push_back({entry.id, entry.body.size()});
        }
    }
    return signature;
}

// Session "s1" without entries gives "s1|0". With one entry "a" of 5 bytes, no status, not
// streaming and titled "T", it gives "s1|1|a|5||false|T||", the last two fields being the empty
// live lists.
std::string FoldSignature::joined() const {
    if (count == 0) {
        return sessionId + "|0";
    }
    std::string states;
    for (const LiveState& live : liveStates) {
        states += live.id + ":" + (live.isStreaming ? "1" : "0") + ":" + (live.isCollapsed ? "1" : "0") +
                  ":" + std::to_string(live.elapsedMs) + ":" + live.title + ";";
    }
    std::string sizes;
    for (const LiveSize& live : liveSizes) {
        sizes += live.id + ":" + std::to_string(live.bodyBytes) + ";";
    }
    return sessionId + "|" + std::to_string(count) + "|" + lastId + "|" + std::to_string(lastBodyBytes) +
           "|" + lastStatus + "|" + (lastStreaming ? "true" : "false") + "|" + lastTitle + "|" + states +
           "|" + sizes;
}

bool canPatchFoldTail(const FoldSignature& previous, const FoldSignature& next, const ScrollbackEntry& last,
                      const std::vector<ScrollbackDisplayItem>& items) {
    // The last entry's size, status, streaming flag and title are left out on purpose of this
    // test: those may differ and still be patched.
    if (items.empty() || !previous.isSet || previous.sessionId != next.sessionId ||
        previous.count != next.count || previous.lastId != next.lastId ||
        previous.liveStates != next.liveStates) {
        return false;
    }
    // Matching signatures are not enough; the last entry must also sit in the last row, alone or
    // as a group member, or there is nothing there to replace.
    const ScrollbackDisplayItem& tail = items.back();
    if (const ScrollbackEntry* single = tail.entry()) {
        return single->id == last.id;
    }
    return std::ranges::any_of(tail.group()->members,
                               [&](const SharedEntry& member) { return member->id == last.id; });
}

std::optional<std::size_t> patchFoldedTail(std::vector<ScrollbackDisplayItem>& items,
                                           const SharedEntry& last) {
    if (items.empty()) {
        return std::nullopt;
    }
    ScrollbackDisplayItem& tail = items.back();
    const std::size_t row = items.size() - 1;
    if (const ScrollbackEntry* single = tail.entry()) {
        if (single->id != last->id) {
            return std::nullopt;
        }
        tail.content = last;
        return row;
    }
    VerbGroup& group = std::get<VerbGroup>(tail.content);
    // Searched from the back, where the newest member is expected; if an id occurs twice, the
    // later one is replaced.
    const auto member = std::find_if(group.members.rbegin(), group.members.rend(),
                                     [&](const SharedEntry& m) { return m->id == last->id; });
    if (member == group.members.rend()) {
        return std::nullopt;
    }
    *member = last;
    // Running is worked out again from the members, so it can turn off when the last one finishes.
    // Failure is only ever added, which keeps one reported by an earlier member.
    group.isRunning = anyInProgress(group.members);
    group.hasFailed = group.hasFailed || hasFailedStatus(*last);
    return row;
}

std::vector<std::size_t> patchFoldedLiveEntries(std::vector<ScrollbackDisplayItem>& items,
                                                const std::vector<SharedEntry>& entries) {
    std::vector<std::size_t> changed;
    // Fewer than two entries means none before the last, and the last belongs to
    // `patchFoldedTail`.
    if (entries.size() < 2) {
        return changed;
    }
    std::unordered_map<std::string, SharedEntry> live;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        if (isLive(*entries[i])) {
            live.insert_or_assign(entries[i]->id, entries[i]);
        }
    }
    if (live.empty()) {
        return changed;
    }
    const auto replacement = [&](const SharedEntry& current) -> const SharedEntry* {
        const auto found = live.find(current->id);
        // Compares by value, so an entry that was merely reallocated with equal content does not
        // mark its row as changed. The returned pointer refers into `live`, which must not be
        // modified while it is in use.
        return found != live.end() && !(*found->second == *current) ? &found->second : nullptr;
    };
    for (std::size_t row = 0; row < items.size(); ++row) {
        ScrollbackDisplayItem& item = items[row];
        if (auto* single = std::get_if<SharedEntry>(&item.content)) {
            if (const SharedEntry* next = replacement(*single)) {
                *single = *next;
                changed.push_back(row);
            }
            continue;
        }
        VerbGroup& group = std::get<VerbGroup>(item.content);
        bool replaced = false;
        for (SharedEntry& member : group.members) {
            if (const SharedEntry* next = replacement(member)) {
                member = *next;
                replaced = true;
            }
        }
        // Reported once however many members were swapped, so the returned rows are ascending and
        // without duplicates.
        if (replaced) {
            group.isRunning = anyInProgress(group.members);
            changed.push_back(row);
        }
    }
    return changed;
}

} // namespace kestrune
