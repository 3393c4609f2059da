/*
 * Sorts entries by streaming flag and exact status word; without a status an entry has not failed,
 * and is in progress only if it streams.
 */
#include "ScrollbackDisplay/EntryStates.hpp"

#include "Engine/Scrollback/CardStatus.hpp"

namespace kestrune {

bool isInProgress(const ScrollbackEntry& entry) {
    if (entry.isStreaming)
        return true;
    return entry.status && (*entry.status == CardStatus::pending || *entry.status == CardStatus::running ||
                            *entry.status == CardStatus::awaitingApproval);
}

bool hasFailedStatus(const ScrollbackEntry& entry) {
    return entry.status && (*entry.status == CardStatus::error || *entry.status == "failed");
}

} // namespace kestrune
