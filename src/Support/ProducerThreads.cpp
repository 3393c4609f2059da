#include "Support/ProducerThreads.hpp"

namespace kestrune {

ProducerThreads::~ProducerThreads() {
    std::list<Task> producers;
    {
        std::lock_guard lock(mutex_);
        producers.splice(producers.end(), producers_);
    }
    // All are asked to stop before the first is joined, so they wind down side by side.
    for (auto& producer : producers) {
        producer.cancel();
    }
}

void ProducerThreads::start(std::stop_token cancelWith, std::function<void(std::stop_token)> body) {
    joinFinished();
    std::lock_guard lock(mutex_);
    producers_.emplace_back().start(
        [cancelWith = std::move(cancelWith), body = std::move(body)](std::stop_token ownStop) mutable {
            // The work and what it captured are gone before the task counts as finished.
            auto work = std::move(body);
            std::stop_source stop;
            std::stop_callback byOwner(ownStop, [&stop] { stop.request_stop(); });
            std::stop_callback byConsumer(cancelWith, [&stop] { stop.request_stop(); });
            work(stop.get_token());
        });
}

std::size_t ProducerThreads::runningCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& producer : producers_) {
        count += producer.isRunning() ? 1 : 0;
    }
    return count;
}

void ProducerThreads::joinFinished() {
    std::list<Task> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = producers_.begin(); it != producers_.end();) {
            auto next = std::next(it);
            if (!it->isRunning()) {
                finished.splice(finished.end(), producers_, it);
            }
            it = next;
        }
    }
    // Destroying a finished task joins its thread, which is about to end.
}

} // namespace kestrune
