#pragma once

#include "Support/Executor.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune {

// Runs posted closures one at a time, in the order they were posted, on another executor (a thread
// pool): a strand. Each closure is one hop on the target, so a long queue does not hold a worker
// while other work waits. The queue lives as long as work is pending, also after the SerialQueue
// itself is gone, so nothing posted is dropped.
class SerialQueue : public Executor {
  public:
    explicit SerialQueue(Executor& target);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> work) override;

  private:
    struct State {
        explicit State(Executor& target) : target(target) {}
        Executor& target;
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        bool scheduled = false;
    };

    static void runNext(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace kestrune
