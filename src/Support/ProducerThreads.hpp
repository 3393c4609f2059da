#pragma once

#include "Support/Task.hpp"

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>

namespace kestrune {

// The producers of a backend's streams, one Task each. Each runs until its work ends or stop is
// requested, either through the stream (the consumer went away) or by destroying this owner, which
// stops and joins every producer still running so none outlives what it uses.
class ProducerThreads {
  public:
    ProducerThreads() = default;
    ~ProducerThreads();
    ProducerThreads(const ProducerThreads&) = delete;
    ProducerThreads& operator=(const ProducerThreads&) = delete;

    // Runs `body` as a new task. Its stop token is requested when `cancelWith` is, or at destruction.
    void start(std::stop_token cancelWith, std::function<void(std::stop_token)> body);
    // Producers whose body has not returned yet.
    std::size_t runningCount() const;

  private:
    void joinFinished();

    mutable std::mutex mutex_;
    std::list<Task> producers_;
};

} // namespace kestrune
