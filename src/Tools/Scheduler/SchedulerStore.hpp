#pragma once

#include "Support/Clock.hpp"
#include "Support/Task.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// Prompts to repeat at an interval, shared by all sessions and kept in memory only. Given a due
// handler, the store keeps one timer on the injected clock: a job whose interval names a period
// (parseScheduleInterval) falls due that long after its creation and, when recurring, every period
// after. Each due time fires at most once (due times missed while the handler was busy or the machine
// slept fire once together), and a job removed before its turn never fires. Without a handler the store
// only records.
class SchedulerStore {
  public:
    struct Job {
        // Upper-case UUID.
        std::string id;
        // As given, e.g. "5m".
        std::string interval;
        std::string prompt;
        bool recurring = true;

        bool operator==(const Job&) const = default;
    };

    // Runs on the store's timer thread, one job at a time; should hand the prompt on and return. An
    // exception it throws is logged and the timer goes on.
    using DueHandler = std::function<void(const Job&)>;

    explicit SchedulerStore(std::shared_ptr<Clock> clock, DueHandler onDue = {});
    ~SchedulerStore();
    SchedulerStore(const SchedulerStore&) = delete;
    SchedulerStore& operator=(const SchedulerStore&) = delete;

    // Returns the new job's id.
    std::string create(std::string interval, std::string prompt, bool recurring);
    // True when a job of that id was there.
    bool remove(const std::string& id);
    // In the order of creation.
    std::vector<Job> list() const;

  private:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Entry {
        Job job;
        std::optional<std::chrono::milliseconds> period;
        std::optional<TimePoint> due;
    };

    void runTimer(std::stop_token stop);
    // The job to fire now, claimed so no other pass fires it for this due time; otherwise when to look
    // again, with a fresh wake source installed. The caller holds the lock.
    std::optional<Job> claimDueJob(TimePoint& wakeAt);
    // Makes the timer look again at the jobs.
    void wakeTimer();

    const std::shared_ptr<Clock> clock_;
    const DueHandler onDue_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::stop_source wake_;
    // Last, so it stops before the rest goes.
    Task timer_;
};

} // namespace kestrune
