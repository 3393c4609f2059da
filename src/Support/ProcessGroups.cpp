/*
 * Keeps a map of process groups in step with their record files, and drains the pipes of jobs that
 * outlive their command. One thread polls those pipes and a wake-up descriptor; a second,
 * short-lived one ends what an earlier run left, and `waitForEarlierRun` blocks until it is done.
 * `mutex_` guards the map and the two flags, while file changes, signals and /proc scans work on
 * copied records outside it. `keepRunning` passes pipes to the reader, which alone closes them
 * until it has been joined.
 */
#include "Support/ProcessGroups.hpp"

#include "Support/CommandOrphans.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kestrune {

namespace {

constexpr std::chrono::milliseconds quietGroupCheckInterval{500};

} // namespace

ProcessGroups::ProcessGroups(ProcessGroupRecordFolder records, std::chrono::milliseconds grace)
    : records_(std::move(records)), grace_(grace), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "create process group wake-up");
    reader_ = std::thread([this] { readKeptOutput(); });
    // Read now, before this run records a group of its own.
    std::vector<ProcessGroupRecord> left = records_.read();
    if (left.empty()) {
        // No lock is needed: nobody can wait on this object before its constructor returns, and
        // the reader does not use the flag.
        earlierRunDone_ = true;
        return;
    }
    earlierRun_ = std::jthread(
        [this, left = std::move(left)](std::stop_token hurry) { endEarlierRun(left, std::move(hurry)); });
}

// The order matters. The earlier run's thread goes first, its grace cut short by the stop request;
// then the groups are ended while the reader still drains their pipes. Only once the reader is
// joined may the remaining descriptors and `wakeFd_` be closed, as it polls them until then.
ProcessGroups::~ProcessGroups() {
    if (earlierRun_.joinable()) {
        earlierRun_.request_stop();
        earlierRun_.join();
    }
    endAll();
    {
        std::lock_guard lock(mutex_);
        readerStopping_ = true;
    }
    wakeReader();
    reader_.join();
    for (auto& [id, group] : groups_) {
        for (int fd : group.openOutput)
            ::close(fd);
    }
    ::close(wakeFd_);
}

void ProcessGroups::endEarlierRun(const std::vector<ProcessGroupRecord>& left, std::stop_token hurry) {
    endProcessGroupsLeftByEarlierRun(records_, left, grace_, std::move(hurry));
    std::lock_guard lock(mutex_);
    earlierRunDone_ = true;
    earlierRunEnded_.notify_all();
}

void ProcessGroups::waitForEarlierRun() const {
    std::unique_lock lock(mutex_);
    earlierRunEnded_.wait(lock, [this] { return earlierRunDone_; });
}

std::optional<ProcessGroupRecord> ProcessGroups::started(pid_t leader,
                                                         std::shared_ptr<GroupLifeline> lifeline) {
    forgetFinishedKeptGroups();
    auto startTime = processStartTime(leader);
    if (!startTime)
        return std::nullopt;
    ProcessGroupRecord record{leader, *startTime};
    std::optional<ProcessGroupRecord> replaced;
    {
        // `try_emplace` leaves `fresh` untouched when the id is already in the map, so it can
        // still be moved from in the branches below.
        std::lock_guard lock(mutex_);
        // A group still running holds its id, so one known under this id has ended unseen.
        Group fresh{record, std::move(lifeline)};
        auto [at, inserted] = groups_.try_emplace(leader, std::move(fresh));
        if (!inserted && at->second.openOutput.empty()) {
            replaced = at->second.record;
            at->second = std::move(fresh);
        } else if (!inserted) {
            at->second.lifeline = std::move(fresh.lifeline);
        }
    }
    if (replaced)
        records_.remove(*replaced);
    records_.add(record);
    return record;
}

void ProcessGroups::ended(const ProcessGroupRecord& group) {
    // The record goes first, so a group no longer listed as running never still has one.
    records_.remove(group);
    std::lock_guard lock(mutex_);
    auto found = groups_.find(group.group);
    // The full record is compared, not just the id, so a late call for an old group does not drop
    // a newer one with the same id. An entry with open pipes stays because the reader still needs
    // it.
    if (found != groups_.end() && found->second.record == group && found->second.openOutput.empty())
        groups_.erase(found);
}

void ProcessGroups::keepRunning(const ProcessGroupRecord& group, std::vector<int> openOutput) {
    {
        std::lock_guard lock(mutex_);
        Group& kept = groups_[group.group];
        // For an unknown id, `operator[]` has just made an entry with a zero record, which differs
        // from a real one and is filled in here.
        if (kept.record != group)
            kept = Group{group};
        kept.kept = true;
        kept.openOutput.insert(kept.openOutput.end(), openOutput.begin(), openOutput.end());
    }
    // The reader may be in a poll without a time limit on the old set of pipes; without this it
    // would not notice the new ones.
    wakeReader();
}

std::vector<ProcessGroupRecord> ProcessGroups::running() const {
    std::lock_guard lock(mutex_);
    std::vector<ProcessGroupRecord> all;
    for (const auto& [id, group] : groups_)
        all.push_back(group.record);
    return all;
}

void ProcessGroups::endAll() {
    // A copy is used because ending groups can take up to two grace periods, during which the lock
    // must stay free for the reader and other callers.
    const std::vector<ProcessGroupRecord> all = running();
    endProcessGroups(all, grace_);
    for (const auto& record : all)
        records_.remove(record);
    // Letting go of a lifeline waits for its supervisor to leave, so that happens outside the lock.
    std::vector<Group> over;
    {
        std::lock_guard lock(mutex_);
        // Pipes still open stay with the reader, which sees them close now that their writers are gone.
        std::erase_if(groups_, [&](auto& entry) {
            if (!entry.second.openOutput.empty())
                return false;
            over.push_back(std::move(entry.second));
            return true;
        });
    }
    over.clear();
    // The last catch: what escaped a command whose supervisor and watch were both killed came to this
    // program.
    endAllCommandOrphans(GroupLifeline::answerBound);
}

void ProcessGroups::wakeReader() const {
    // The eventfd adds up its writes, so several wake-ups before the reader looks become one. A
    // write that would overflow the counter fails, but the descriptor is readable then anyway.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void ProcessGroups::forgetFinishedKeptGroups() {
    std::vector<ProcessGroupRecord> quiet;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, group] : groups_) {
            if (group.kept && group.openOutput.empty())
                quiet.push_back(group.record);
        }
    }
    // `ended` locks `mutex_` itself, so calling it inside the block above would deadlock.
    for (const auto& record : quiet) {
        if (!processGroupAlive(record.group))
            ended(record);
    }
}

void ProcessGroups::readKeptOutput() {
    std::array<char, 65536> buffer;
    while (true) {
        // The set is rebuilt each round from the map, with the wake-up descriptor at index 0 and
        // the pipes from index 1.
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
        bool quietGroupsKept = false;
        {
            std::lock_guard lock(mutex_);
            if (readerStopping_)
                return;
            for (const auto& [id, group] : groups_) {
                for (int fd : group.openOutput)
                    fds.push_back({fd, POLLIN, 0});
                quietGroupsKept = quietGroupsKept || (group.kept && group.openOutput.empty());
            }
        }
        // Jobs that write nothing give no sign when they end, so their groups are looked at now and then.
        const int timeout = quietGroupsKept ? static_cast<int>(quietGroupCheckInterval.count()) : -1;
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        // An interrupted poll leaves every `revents` at zero, so the round falls through without
        // reading and starts again.
        if (ready < 0 && errno != EINTR)
            return;
        if (ready == 0) {
            forgetFinishedKeptGroups();
            continue;
        }
        if (fds[0].revents) {
            // Reading sets the counter back to zero; otherwise poll would return at once from then
            // on.
            std::uint64_t count;
            [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
        }
        std::vector<int> closed;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            ssize_t n;
            // Reads and drops until the pipe is empty (EAGAIN) or closed (0). This relies on
            // non-blocking descriptors: a blocking one would hold the thread here, away from the
            // other pipes and the stop flag.
            do {
                n = ::read(fds[i].fd, buffer.data(), buffer.size());
            } while (n > 0 || (n < 0 && errno == EINTR));
            if (n == 0 || errno != EAGAIN)
                closed.push_back(fds[i].fd);
        }
        if (closed.empty())
            continue;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, group] : groups_)
                std::erase_if(group.openOutput, [&](int fd) {
                    return std::find(closed.begin(), closed.end(), fd) != closed.end();
                });
            std::erase_if(groups_, [](const auto& entry) {
                return !entry.second.kept && entry.second.openOutput.empty();
            });
        }
        // Closed only after leaving the map, so no entry lists a descriptor number that the system
        // may already have given out again.
        for (int fd : closed)
            ::close(fd);
        forgetFinishedKeptGroups();
    }
}

} // namespace kestrune
