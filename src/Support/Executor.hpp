#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A fixed number of worker threads taking posted work first in, first out. Destruction lets the
// workers finish what is already queued, then joins them. Destroyed by its own work (a posted closure
// holding the last reference to the executor's owner), that worker cannot join itself: it is
// detached and finishes the queue with the others.
class ThreadPoolExecutor : public Executor {
  public:
    explicit ThreadPoolExecutor(std::size_t threadCount);
    ~ThreadPoolExecutor() override;
    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    void post(std::function<void()> work) override;
    std::size_t threadCount() const { return threads_.size(); }

    // Returns true once every worker has finished what it was running and what was queued before
    // the call, twice over (for work that work posted); false once `limit` passed first. Holds each
    // worker at a gate in turn, so it is never called from a worker of its own.
    bool finishQueuedWork(std::chrono::milliseconds limit);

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

// One background thread running work in the order it was posted.
class SerialExecutor : public ThreadPoolExecutor {
  public:
    SerialExecutor() : ThreadPoolExecutor(1) {}
};

// Runs work in the order it was posted on a thread of its own that exists only while there is work:
// started by a post to an idle executor, it ends once the queue is empty. For a strand per object of
// which many may live and most sit idle (a live session), so idle ones hold no thread. Destruction
// lets the thread finish what is queued, then joins it; destroyed by its own work, the thread is
// detached and finishes the queue.
class TransientSerialExecutor : public Executor {
  public:
    TransientSerialExecutor();
    ~TransientSerialExecutor() override;
    TransientSerialExecutor(const TransientSerialExecutor&) = delete;
    TransientSerialExecutor& operator=(const TransientSerialExecutor&) = delete;

    void post(std::function<void()> work) override;

  private:
    // Owned jointly with the thread, so a detached thread still has its queue.
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        bool draining = false;
        // The latest thread; once `draining` is false it has ended or is about to.
        std::thread thread;
    };

    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace kestrune
