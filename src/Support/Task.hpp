#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kestrune {

// A piece of long-running work on its own thread, stored in a field and cancelled or replaced.
// Destruction requests stop and joins.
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
    mutable std::mutex mutex_;
    std::jthread thread_;
    // Kept apart from the thread so cancel() and stopToken() still reach it while another thread joins.
    std::stop_source stopSource_{std::nostopstate};
    std::shared_ptr<std::atomic<bool>> running_;
};

// Lets a long-running flow check, after each wait, that it has not been superseded.
class Generation {
  public:
    // Starts a new generation and returns it; every earlier one stops being current.
    std::uint64_t next();
    bool isCurrent(std::uint64_t generation) const;
    std::uint64_t current() const;

  private:
    std::atomic<std::uint64_t> value_{0};
};

} // namespace kestrune
