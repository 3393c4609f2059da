#pragma once

#include "Engine/Session/SessionSnapshot.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What a session's observer has handed over and the GUI thread has not applied yet: the latest
// full snapshot and, after it, at most one patch per card (the latest), in the order of their
// latest arrival. A full snapshot drops the patches it supersedes. However long the GUI thread is
// busy, what waits stays this small. Any thread.
class ChangeMailbox {
  public:
    struct Patch {
        Scrollback::Card card;
        std::string activityLine;
        // The change's `SessionChange::generation`.
        std::uint64_t generation = 0;
    };
    struct Contents {
        std::optional<SessionSnapshot> full;
        std::vector<Patch> patches;
    };

    // Each returns true when the mailbox was empty: the caller schedules one drain.
    bool postFull(SessionSnapshot snapshot);
    bool postPatch(Patch patch);
    // Everything waiting; the mailbox is empty after.
    Contents take();

  private:
    std::mutex mutex_;
    Contents waiting_;
    bool drainDue_ = false;
};

} // namespace kestrune
