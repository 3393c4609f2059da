#include "Support/Executor.hpp"

#include <algorithm>
#include <utility>

namespace kestrune {

namespace {

// Runs the queue's first closure with the lock let go, and holds the lock again on return. The closure
// dies before that: its captures may end the executor itself.
void runFirst(std::unique_lock<std::mutex>& lock, std::deque<std::function<void()>>& queue) {
    auto work = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
}

} // namespace

Executor::~Executor() = default;

void ManualExecutor::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

std::size_t ManualExecutor::runPending() {
    std::unique_lock lock(mutex_);
    std::size_t count = 0;
    for (; !queue_.empty(); ++count)
        runFirst(lock, queue_);
    return count;
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void InlineExecutor::post(std::function<void()> work) {
    work();
}

ThreadPoolExecutor::ThreadPoolExecutor(std::size_t threadCount) : state_(std::make_shared<State>()) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([state = state_] { run(state); });
    }
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    const auto self = std::this_thread::get_id();
    for (auto& thread : threads_) {
        if (thread.get_id() == self) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

bool ThreadPoolExecutor::finishQueuedWork(std::chrono::milliseconds limit) {
    // Every worker comes to the gate once and waits there until it opens, so no worker takes two
    // gates' places, and each one's queue before the gate is done.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t arrived = 0;
        bool open = false;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int round = 0; round < 2; ++round) {
        auto gate = std::make_shared<Gate>();
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            post([gate] {
                std::unique_lock lock(gate->mutex);
                ++gate->arrived;
                gate->changed.notify_all();
                gate->changed.wait(lock, [&gate] { return gate->open; });
            });
        }
        std::unique_lock lock(gate->mutex);
        const bool all =
            gate->changed.wait_until(lock, deadline, [&] { return gate->arrived == threads_.size(); });
        gate->open = true;
        gate->changed.notify_all();
        if (!all) {
            return false;
        }
    }
    return true;
}

void ThreadPoolExecutor::post(std::function<void()> work) {
    // Woken under the lock: once it is let go a worker may run the work, and work that ends the pool
    // may free the state before this call could touch it again.
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    state_->wake.notify_one();
}

void ThreadPoolExecutor::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (true) {
        state->wake.wait(lock, [&state] { return state->stopping || !state->queue.empty(); });
        if (state->queue.empty()) {
            return;
        }
        runFirst(lock, state->queue);
    }
}

TransientSerialExecutor::TransientSerialExecutor() : state_(std::make_shared<State>()) {}

TransientSerialExecutor::~TransientSerialExecutor() {
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        thread = std::move(state_->thread);
    }
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void TransientSerialExecutor::post(std::function<void()> work) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    if (state_->draining) {
        return;
    }
    state_->draining = true;
    // The previous thread has left its drain: joining it waits at most for its return.
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
    state_->thread = std::thread([state = state_] { drain(state); });
}

void TransientSerialExecutor::drain(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (!state->queue.empty()) {
        runFirst(lock, state->queue);
    }
    state->draining = false;
}

} // namespace kestrune
