#include "Support/Task.hpp"

#include <utility>

namespace kestrune {

namespace {

// A body that ends up replacing, joining or destroying its own task cannot wait for itself; its
// thread is let go instead and finishes on its own.
void joinUnlessSelf(std::jthread& thread) {
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace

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
                auto started = std::make_shared<Body>();
                thread_ = std::jthread([started, body = std::move(body)](std::stop_token stop) {
                    body(stop);
                    started->finish();
                });
                // Set under the lock, before the body can reach this task through any call.
                started->thread = thread_.get_id();
                body_ = std::move(started);
                stopSource_ = thread_.get_stop_source();
                return;
            }
            previous = std::move(thread_);
        }
        // Joined outside the lock: the old body may still ask this task whether it is running.
        previous.request_stop();
        joinUnlessSelf(previous);
    }
}

void Task::cancel() {
    std::lock_guard lock(mutex_);
    stopSource_.request_stop();
}

void Task::join() {
    std::jthread finished;
    std::shared_ptr<Body> body;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(thread_);
        body = body_;
    }
    if (finished.joinable()) {
        joinUnlessSelf(finished);
        return;
    }
    // Another caller holds the thread and joins it; this one still returns only after the body ended.
    if (body && body->thread != std::this_thread::get_id())
        body->waitUntilEnded();
}

bool Task::isRunning() const {
    std::shared_ptr<Body> body;
    {
        std::lock_guard lock(mutex_);
        body = body_;
    }
    if (!body)
        return false;
    std::lock_guard lock(body->mutex);
    return body->running;
}

void Task::Body::finish() {
    std::lock_guard lock(mutex);
    running = false;
    ended.notify_all();
}

void Task::Body::waitUntilEnded() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [this] { return !running; });
}

std::stop_token Task::stopToken() const {
    std::lock_guard lock(mutex_);
    return stopSource_.get_token();
}

} // namespace kestrune
