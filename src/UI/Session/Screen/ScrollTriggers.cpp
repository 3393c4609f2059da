/*
 * Turns the difference between two readings of the watched session into events, one list for
 * following the bottom and one for folding. The functions keep no state: the caller holds the
 * earlier reading and runs the returned events in order. Each list follows the order of the
 * checks, and one change can yield several events, even the same one twice.
 */
#include "ScrollTriggers.hpp"

namespace kestrune {

std::vector<FollowEvent> followEventsOnAppear(const ScrollbackWatch& watch) {
    if (watch.sessionId || watch.selectedSessionId) {
        return {FollowEvent::sessionSwitch};
    }
    return {};
}

std::vector<FollowEvent> followEvents(const ScrollbackWatch& before, const ScrollbackWatch& after) {
    std::vector<FollowEvent> events;
    if (after.sessionId != before.sessionId && after.sessionId) {
        events.push_back(FollowEvent::sessionSwitch);
    }
    if (after.selectedSessionId != before.selectedSessionId && after.selectedSessionId) {
        events.push_back(FollowEvent::sessionSwitch);
    }
    if (before.isDetailLoading && !after.isDetailLoading) {
        events.push_back(FollowEvent::hydrateDone);
    }
    if (after.entryCount != before.entryCount) {
        // From 0 to 12 entries is a session switch; from 12 to 13 is a plain follow, usually
        // joined by a second one for the new last id.
        events.push_back(before.entryCount == 0 && after.entryCount > 0 ? FollowEvent::sessionSwitch
                                                                        : FollowEvent::followAnimated);
    }
    if (after.lastEntryId != before.lastEntryId) {
        events.push_back(FollowEvent::followAnimated);
    }
    if (after.turnEpoch != before.turnEpoch && after.turnEpoch > 0) {
        events.push_back(FollowEvent::turnSettled);
    }
    // An empty flag equals neither true nor false, so a snapshot that goes away does not count as
    // becoming idle.
    if (before.isRunning == true && after.isRunning == false) {
        events.push_back(FollowEvent::becameIdle);
    }
    if (events.empty() && after.lastEntryId == before.lastEntryId &&
        after.lastBodyBytes > before.lastBodyBytes) {
        events.push_back(FollowEvent::followInstant);
    }
    return events;
}

std::vector<FoldEvent> foldEvents(const ScrollbackWatch& before, const ScrollbackWatch& after) {
    std::vector<FoldEvent> events;
    // Unlike a follow, a reset is also due when the session id becomes empty.
    if (after.sessionId != before.sessionId) {
        events.push_back(FoldEvent::resetAndFold);
    }
    if (before.entryCount == 0 && after.entryCount > 0) {
        events.push_back(FoldEvent::forcedFold);
    }
    if (after.entryCount != before.entryCount || after.lastEntryId != before.lastEntryId ||
        after.lastStatus != before.lastStatus || after.lastStreaming != before.lastStreaming ||
        after.lastTitle != before.lastTitle || after.isRunning != before.isRunning ||
        after.foldKey != before.foldKey) {
        events.push_back(FoldEvent::fold);
    }
    return events;
}

} // namespace kestrune
