/*
 * Keeps the jobs in one list under a mutex and, given a due handler, fires them from a single
 * timer loop. Each pass claims at most one job under the lock and calls the handler outside it, so
 * a handler may use the store itself. When nothing is due, the loop sleeps until the earliest due
 * time; adding or removing a job stops the current wake source, which ends that sleep early.
 */
#include "Tools/Scheduler/SchedulerStore.hpp"

#include "Support/Log.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Scheduler/ScheduleInterval.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// How long the timer sleeps when nothing is due; a new job wakes it sooner.
constexpr std::chrono::milliseconds idleWait = std::chrono::hours{1};

} // namespace

SchedulerStore::SchedulerStore(std::shared_ptr<Clock> clock, DueHandler onDue)
    : clock_(std::move(clock)), onDue_(std::move(onDue)) {
    if (onDue_)
        timer_.start([this](std::stop_token stop) { runTimer(stop); });
}

SchedulerStore::~SchedulerStore() {
    timer_.cancel();
    timer_.join();
}

std::string SchedulerStore::create(std::string interval, std::string prompt, bool recurring) {
    Entry entry{{makeUuid(), std::move(interval), std::move(prompt), recurring}, std::nullopt, std::nullopt};
    if (onDue_) {
        entry.period = parseScheduleInterval(entry.job.interval);
        if (entry.period)
            entry.due = clock_->monotonicNow() + *entry.period;
    }
    std::string id = entry.job.id;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Comes after the push, so the woken pass sees the new job, and after the lock is released,
    // since wakeTimer takes the same non-recursive mutex.
    wakeTimer();
    return id;
}

bool SchedulerStore::remove(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.job.id == id; });
        if (found == entries_.end())
            return false;
        entries_.erase(found);
    }
    wakeTimer();
    return true;
}

std::vector<SchedulerStore::Job> SchedulerStore::list() const {
    std::lock_guard lock(mutex_);
    std::vector<Job> jobs;
    jobs.reserve(entries_.size());
    for (const Entry& entry : entries_)
        jobs.push_back(entry.job);
    return jobs;
}

void SchedulerStore::runTimer(std::stop_token stop) {
    while (!stop.stop_requested()) {
        TimePoint wakeAt;
        std::optional<Job> due;
        std::stop_source wake;
        {
            std::lock_guard lock(mutex_);
            due = claimDueJob(wakeAt);
            wake = wake_;
        }
        if (due) {
            try {
                onDue_(*due);
            } catch (const std::exception& error) {
                // One failed hand-over must not end the timer for every other job.
                logError(std::string("Scheduled job ") + due->id + " failed: " + error.what(), "scheduler");
            }
            continue;
        }
        // Joins both reasons to wake, shutdown and a changed list, in the one token the sleep
        // watches. If stop was requested just before, the callback runs at once.
        std::stop_callback forward(stop, [wake]() mutable { wake.request_stop(); });
        clock_->sleepUntil(wakeAt, wake.get_token());
    }
}

std::optional<SchedulerStore::Job> SchedulerStore::claimDueJob(TimePoint& wakeAt) {
    const TimePoint now = clock_->monotonicNow();
    auto earliest = entries_.end();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->due && (earliest == entries_.end() || *entry->due < *earliest->due))
            earliest = entry;
    }
    if (earliest == entries_.end() || *earliest->due > now) {
        wakeAt = earliest == entries_.end() ? now + idleWait : *earliest->due;
        // Replaced under the same lock as the scan, so a change made after it stops this very
        // source, even before the sleep begins. A stopped source cannot be reset, hence a new one
        // for each sleep.
        wake_ = std::stop_source();
        return std::nullopt;
    }
    Job job = earliest->job;
    if (job.recurring) {
        // The next due time still ahead: due times already passed fire with this one.
        const auto period = *earliest->period;
        // The division drops the remainder. With a period of 5 minutes and a job 12 minutes late,
        // passed is 2 and the due time moves on by 15 minutes, to 3 minutes from now.
        const auto passed = (now - *earliest->due) / period;
        *earliest->due += period * (passed + 1);
    } else {
        entries_.erase(earliest);
    }
    return job;
}

void SchedulerStore::wakeTimer() {
    std::stop_source wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    // Copies of a stop source share one state, so this reaches the sleeping timer. It is done
    // outside the lock because stop callbacks run on the calling thread.
    wake.request_stop();
}

} // namespace kestrune
