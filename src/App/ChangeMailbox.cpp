/*
 * Merges posted changes under one mutex until `take` swaps them out; only the first post after
 * that asks for a drain.
 */
#include "App/ChangeMailbox.hpp"

#include <utility>

namespace kestrune {

bool ChangeMailbox::postFull(SessionSnapshot snapshot) {
    std::lock_guard lock(mutex_);
    waiting_.full = std::move(snapshot);
    waiting_.patches.clear();
    return !std::exchange(drainDue_, true);
}

bool ChangeMailbox::postPatch(Patch patch) {
    std::lock_guard lock(mutex_);
    // Erasing before appending moves the card last: A, B, then A again leaves B, A.
    std::erase_if(waiting_.patches, [&](const Patch& earlier) { return earlier.card->id == patch.card->id; });
    waiting_.patches.push_back(std::move(patch));
    return !std::exchange(drainDue_, true);
}

ChangeMailbox::Contents ChangeMailbox::take() {
    std::lock_guard lock(mutex_);
    drainDue_ = false;
    return std::exchange(waiting_, {});
}

} // namespace kestrune
