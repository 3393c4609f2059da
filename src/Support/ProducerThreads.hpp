#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kestrune {

// The producer threads of a backend's streams. Each runs until its work ends or stop is requested,
// either through the stream (the consumer went away) or by destroying this owner, which stops and joins
// every thread still running so no producer outlives what it uses.
class ProducerThreads {
  public:
    ProducerThreads() = default;
    ~ProducerThreads();
    ProducerThreads(const ProducerThreads&) = delete;
    ProducerThreads& operator=(const ProducerThreads&) = delete;

    // Runs `body` on a new thread. Its stop token is requested when `cancelWith` is, or at destruction.
    void start(std::stop_token cancelWith, std::function<void(std::stop_token)> body);
    // Threads whose body has not returned yet.
    std::size_t runningCount() const;

  private:
    struct Producer {
        std::stop_source stop;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };

    void joinFinished();

    mutable std::mutex mutex_;
    std::list<Producer> producers_;
};

} // namespace kestrune
