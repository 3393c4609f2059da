#pragma once

#include "Support/Executor.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune {

// A fixed number of worker threads taking posted work first in, first out. Destruction lets the
// workers finish what is already queued, then joins them. Destroyed from one of its own workers (a
// closure holding the last reference to the pool's owner), that worker cannot join itself: it is
// detached and finishes the queue with the others.
class ThreadPoolExecutor : public Executor {
  public:
    explicit ThreadPoolExecutor(std::size_t threadCount);
    ~ThreadPoolExecutor() override;
    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    void post(std::function<void()> work) override;
    std::size_t threadCount() const { return threads_.size(); }

  private:
    // Owned jointly with the workers, so a detached worker still has its queue.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

} // namespace kestrune
