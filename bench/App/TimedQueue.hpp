#pragma once

// The GUI thread's queue in a figure: work posted to it is run one piece at a time, by hand, and
// each piece is timed, so the longest stall of the GUI thread can be read.
#include "Figures.hpp"
#include "Support/Executor.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrune::figures {

class TimedQueue : public Executor {
  public:
    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        posted_.notify_one();
    }

    // Runs one piece of work, waiting for it; its duration.
    Stopwatch::duration runOne() {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return !queue_.empty(); });
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        const auto start = Stopwatch::now();
        work();
        return Stopwatch::now() - start;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

} // namespace kestrune::figures
