#pragma once

#include <mutex>
#include <string>

namespace kestrune {

// Text an answer's thread has received and the GUI thread has not shown yet, merged into one piece:
// however fast deltas arrive, one drain waits at a time. Any thread.
class TextMailbox {
  public:
    // True when the mailbox was empty: the caller schedules one drain.
    bool append(const std::string& text) {
        std::lock_guard lock(mutex_);
        waiting_ += text;
        const bool schedule = !drainDue_;
        drainDue_ = true;
        return schedule;
    }

    // Everything waiting; the mailbox is empty after.
    std::string take() {
        std::lock_guard lock(mutex_);
        drainDue_ = false;
        return std::exchange(waiting_, {});
    }

  private:
    std::mutex mutex_;
    std::string waiting_;
    bool drainDue_ = false;
};

} // namespace kestrune
