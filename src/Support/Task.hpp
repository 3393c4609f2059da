#pragma once

// Long work is a Task; the flow it runs re-checks a Generation after each wait.
#include "Support/Generation.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kestrune {

// A piece of long-running work on its own thread, stored in a field and cancelled or replaced.
// Destruction requests stop and joins. Called from the task's own body, start(), join() and
// destruction do not wait for that body (it cannot wait for itself): it runs on to its end.
class Task {
  public:
    Task() = default;
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Stops and joins a running body first, then starts this one.
    void start(std::function<void(std::stop_token)> body);
    // Requests stop without waiting.
    void cancel();
    void join();
    bool isRunning() const;
    std::stop_token stopToken() const;

  private:
    // One started body: whether it still runs, so a caller that does not hold its thread (a second
    // join, or one racing start()'s replacement) can still wait for its end.
    struct Body {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = true;
        std::thread::id thread;

        void finish();
        void waitUntilEnded();
    };

    mutable std::mutex mutex_;
    std::jthread thread_;
    // Kept apart from the thread so cancel() and stopToken() still reach it while another thread joins.
    std::stop_source stopSource_{std::nostopstate};
    // The latest body; until start() has replaced a running body, still the one being replaced.
    std::shared_ptr<Body> body_;
};

} // namespace kestrune
