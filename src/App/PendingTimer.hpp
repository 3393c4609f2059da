#pragma once

#include "Support/Clock.hpp"

#include <memory>

namespace kestrune {

// At most one scheduled callback: a new one replaces (cancels) the one before, and the owner's end
// cancels the last.
class PendingTimer {
  public:
    PendingTimer() = default;
    PendingTimer(const PendingTimer&) = delete;
    PendingTimer& operator=(const PendingTimer&) = delete;
    ~PendingTimer() { cancel(); }

    void replace(std::shared_ptr<ClockTimer> timer) {
        cancel();
        timer_ = std::move(timer);
    }
    void cancel() {
        if (timer_) {
            timer_->cancel();
            timer_.reset();
        }
    }
    bool isPending() const { return timer_ && timer_->isPending(); }

  private:
    std::shared_ptr<ClockTimer> timer_;
};

} // namespace kestrune
