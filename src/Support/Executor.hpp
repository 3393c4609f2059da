#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune {

// Where work meant for one logical thread (the main thread, a service's queue) is sent.
class Executor {
  public:
    virtual ~Executor();
    virtual void post(std::function<void()> work) = 0;
};

// Queues work until the test pumps it, so interleavings are chosen by the test, not the scheduler.
class ManualExecutor : public Executor {
  public:
    void post(std::function<void()> work) override;
    // Runs everything queued, including work posted while running; returns how many ran.
    std::size_t runPending();
    std::size_t pendingCount() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// Runs work at once on the caller's thread.
class InlineExecutor : public Executor {
  public:
    void post(std::function<void()> work) override;
};

// One background thread running work in the order it was posted. Destruction runs what is already
// queued, then joins.
class SerialExecutor : public Executor {
  public:
    SerialExecutor();
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> work) override;

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kestrune
