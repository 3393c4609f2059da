#pragma once

#include "FoldSignature.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What the scrollback list watches of the shown session, read afresh at every change.
struct ScrollbackWatch {
    // The shown snapshot's session; none without a snapshot.
    std::optional<std::string> sessionId;
    std::optional<std::string> selectedSessionId;
    bool isDetailLoading = false;
    std::optional<std::string> lastEntryId;
    std::size_t lastBodyBytes = 0;
    std::size_t entryCount = 0;
    std::optional<std::string> lastStatus;
    std::optional<bool> lastStreaming;
    std::optional<std::string> lastTitle;
    std::int64_t turnEpoch = 0;
    std::optional<bool> isRunning;
    FoldSignature foldKey;

    bool operator==(const ScrollbackWatch&) const = default;
};

// What a change asks of the list's following.
enum class FollowEvent { sessionSwitch, hydrateDone, followAnimated, followInstant, turnSettled, becameIdle };

// On the list's appearance: a session switch when a session is shown or selected.
std::vector<FollowEvent> followEventsOnAppear(const ScrollbackWatch& watch);
// One event per changed value that calls for one, in a fixed order. Growth of the last entry's body
// alone asks for an instant follow, so a long answer never streams out of view.
std::vector<FollowEvent> followEvents(const ScrollbackWatch& before, const ScrollbackWatch& after);

// What a change asks of the folding.
enum class FoldEvent { resetAndFold, forcedFold, fold };

// A new session resets; the first entries of an empty scrollback fold on the spot; any other change
// of the tail, the running flag or the signature refolds (which does nothing when nothing changed).
std::vector<FoldEvent> foldEvents(const ScrollbackWatch& before, const ScrollbackWatch& after);

} // namespace kestrune
