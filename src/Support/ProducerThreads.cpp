#include "Support/ProducerThreads.hpp"

namespace kestrune {

ProducerThreads::~ProducerThreads() {
    std::list<Producer> producers;
    {
        std::lock_guard lock(mutex_);
        producers.swap(producers_);
    }
    for (auto& producer : producers) {
        producer.stop.request_stop();
    }
    for (auto& producer : producers) {
        producer.thread.join();
    }
}

void ProducerThreads::start(std::stop_token cancelWith, std::function<void(std::stop_token)> body) {
    joinFinished();
    Producer producer;
    producer.done = std::make_shared<std::atomic<bool>>(false);
    producer.thread = std::thread([stop = producer.stop, done = producer.done,
                                   cancelWith = std::move(cancelWith), body = std::move(body)]() mutable {
        {
            // The work and what it captured are gone before the thread counts as finished.
            auto work = std::move(body);
            std::stop_callback link(cancelWith, [stop]() mutable { stop.request_stop(); });
            work(stop.get_token());
        }
        done->store(true);
    });
    std::lock_guard lock(mutex_);
    producers_.push_back(std::move(producer));
}

std::size_t ProducerThreads::runningCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& producer : producers_) {
        count += producer.done->load() ? 0 : 1;
    }
    return count;
}

void ProducerThreads::joinFinished() {
    std::list<Producer> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = producers_.begin(); it != producers_.end();) {
            auto next = std::next(it);
            if (it->done->load()) {
                finished.splice(finished.end(), producers_, it);
            }
            it = next;
        }
    }
    for (auto& producer : finished) {
        producer.thread.join();
    }
}

} // namespace kestrune
