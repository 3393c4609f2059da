#pragma once

#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What decides whether a session's folded items are still current: the session, the number of
// entries, the last entry's state, and the state and size of every earlier entry that still changes
// (streaming or reasoning). Compared field by field, so no text inside a title can shift a field.
struct FoldSignature {
    // An earlier entry that streams or reasons.
    struct LiveState {
        std::string id;
        bool isStreaming = false;
        bool isCollapsed = false;
        std::int64_t elapsedMs = -1;
        std::string title;
        bool operator==(const LiveState&) const = default;
    };
    struct LiveSize {
        std::string id;
        std::size_t bodyBytes = 0;
        bool operator==(const LiveSize&) const = default;
    };

    // False for the signature of nothing folded yet.
    bool isSet = false;
    std::string sessionId;
    std::size_t count = 0;
    std::string lastId;
    // A change detector, not a length shown anywhere.
    std::size_t lastBodyBytes = 0;
    std::string lastStatus;
    bool lastStreaming = false;
    std::string lastTitle;
    std::vector<LiveState> liveStates;
    std::vector<LiveSize> liveSizes;

    static FoldSignature of(const std::string& sessionId, const std::vector<SharedEntry>& entries);

    // For logs and tests: the fields joined by "|" ("<session>|0" without entries).
    std::string joined() const;

    bool operator==(const FoldSignature&) const = default;
};

// Whether replacing the last entry (and the live entries) inside `items` brings them from `previous`
// to `next`: same session, count, last id and live states, and the last item holds the last entry.
bool canPatchFoldTail(const FoldSignature& previous, const FoldSignature& next, const ScrollbackEntry& last,
                      const std::vector<ScrollbackDisplayItem>& items);

// Puts `last` in place of its copy in the last item; the row changed, if any.
std::optional<std::size_t> patchFoldedTail(std::vector<ScrollbackDisplayItem>& items,
                                           const SharedEntry& last);

// Puts every earlier live entry (streaming or reasoning) that differs in place of its copy; the rows
// changed, in order. When two live entries share an id the later one wins.
std::vector<std::size_t> patchFoldedLiveEntries(std::vector<ScrollbackDisplayItem>& items,
                                                const std::vector<SharedEntry>& entries);

} // namespace kestrune
