#include "Support/Task.hpp"

#include <utility>

namespace kestrune {

Task::~Task() {
    cancel();
    join();
}

void Task::start(std::function<void(std::stop_token)> body) {
    while (true) {
        std::jthread previous;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) {
                auto running = std::make_shared<std::atomic<bool>>(true);
                running_ = running;
                thread_ = std::jthread([running, body = std::move(body)](std::stop_token stop) {
                    body(stop);
                    running->store(false);
                });
                stopSource_ = thread_.get_stop_source();
                return;
            }
            previous = std::move(thread_);
        }
        // Joined outside the lock: the old body may still ask this task whether it is running.
        previous.request_stop();
        previous.join();
    }
}

void Task::cancel() {
    std::lock_guard lock(mutex_);
    stopSource_.request_stop();
}

void Task::join() {
    std::jthread finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(thread_);
    }
    if (finished.joinable()) {
        finished.join();
    }
}

bool Task::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_ && running_->load();
}

std::stop_token Task::stopToken() const {
    std::lock_guard lock(mutex_);
    return stopSource_.get_token();
}

std::uint64_t Generation::next() {
    return ++value_;
}

bool Generation::isCurrent(std::uint64_t generation) const {
    return value_.load() == generation;
}

std::uint64_t Generation::current() const {
    return value_.load();
}

} // namespace kestrune
