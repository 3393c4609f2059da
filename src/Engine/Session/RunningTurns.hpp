#pragma once

#include "Support/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kestrune {

// Counts the turn bodies of one session that still run, so the session can wait, for a bounded time on
// the injected clock, until none does. A cancelled turn runs on until it notices; its last writes land
// before the wait ends.
class RunningTurns {
  public:
    // One running body; leaves the count once, at leave() or at destruction.
    class Entry {
      public:
        explicit Entry(RunningTurns& turns) : turns_(turns) {}
        ~Entry() { leave(); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        void leave();

      private:
        RunningTurns& turns_;
        bool left_ = false;
    };

    // The entry must not outlive this count.
    std::shared_ptr<Entry> enter();
    // True when no body runs, at once or before `deadline` passes on `clock`.
    bool waitUntilNone(Clock& clock, std::chrono::steady_clock::time_point deadline);
    std::size_t count() const;

  private:
    void leave();

    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    // Requested when the count falls to zero; a fresh one whenever it rises from zero.
    std::stop_source noneRunning_;
};

} // namespace kestrune
