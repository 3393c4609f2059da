/*
 * Keeps at most one runNext on the target at a time, which gives the order; `scheduled` says
 * whether one is pending or running.
 */
#include "Support/SerialQueue.hpp"

#include <utility>

namespace kestrune {

SerialQueue::SerialQueue(Executor& target) : state_(std::make_shared<State>(target)) {}

void SerialQueue::post(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
        schedule = !std::exchange(state_->scheduled, true);
    }
    if (schedule) {
        state_->target.post([state = state_] { runNext(state); });
    }
}

void SerialQueue::runNext(const std::shared_ptr<State>& state) {
    std::function<void()> work;
    {
        std::lock_guard lock(state->mutex);
        work = std::move(state->queue.front());
        state->queue.pop_front();
    }
    work();
    // Destroys the closure's captures outside the lock and before the next closure can start.
    work = nullptr;
    bool more = false;
    {
        std::lock_guard lock(state->mutex);
        // Decided under the lock post() takes, so a closure added now is either seen here or
        // schedules its own run.
        more = !state->queue.empty();
        state->scheduled = more;
    }
    if (more) {
        state->target.post([state] { runNext(state); });
    }
}

} // namespace kestrune
