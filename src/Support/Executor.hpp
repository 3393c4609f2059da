#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
// queued, then joins. Destroyed by its own work (a posted closure holding the last reference to the
// executor's owner), it cannot join itself: the thread then finishes the queue on its own.
class SerialExecutor : public Executor {
  public:
    SerialExecutor();
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> work) override;

  private:
    // Owned jointly with the thread, so a thread that outlives the executor still has its queue.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace kestrune
