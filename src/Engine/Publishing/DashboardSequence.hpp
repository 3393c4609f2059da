#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune {

// Numbers the dashboard notifications of every session. The composition root makes one and hands
// it to every session actor, so a session whose actor is made anew keeps counting upward and a
// receiver never takes a new notification for a stale one. Any thread.
class DashboardSequence {
  public:
    DashboardSequence() = default;
    DashboardSequence(const DashboardSequence&) = delete;
    DashboardSequence& operator=(const DashboardSequence&) = delete;

    // 1 first, then one more on every call.
    std::uint64_t next();

  private:
    std::atomic<std::uint64_t> last_{0};
};

} // namespace kestrune
