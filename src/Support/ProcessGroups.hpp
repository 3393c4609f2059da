#pragma once

#include "Support/GroupLifeline.hpp"
#include "Support/ProcessGroupRecords.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrune {

// The process groups this program started and has not seen end. Each is recorded on disk while it
// may run, so the next start ends what a crash left behind. A command that ended by itself may leave
// jobs running in its group (a server started with "&"): they are kept until the program quits, their
// output read and dropped so that a write never fails them. Ending this object (or `endAll`) ends
// every group still running: SIGTERM, then SIGKILL after the grace period.
class ProcessGroups {
  public:
    // Ends the groups an earlier run recorded in `records` and did not live to end, on a thread of its
    // own: the program starts meanwhile, and only a command waits for them to go (`waitForEarlierRun`).
    // Make it with the agent home's lock held, before any group of this run is recorded.
    explicit ProcessGroups(ProcessGroupRecordFolder records,
                           std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
    ~ProcessGroups();
    ProcessGroups(const ProcessGroups&) = delete;
    ProcessGroups& operator=(const ProcessGroups&) = delete;

    // Blocks until the groups an earlier run left are ended: a command starts only after, so nothing
    // of the earlier run acts beside it. Ending this object cuts their grace short (they are killed).
    void waitForEarlierRun() const;

    // `leader` has just been started as the leader of a group of its own, under `lifeline` when one
    // guards it; nullopt when it has already gone (nothing is recorded then). The lifeline is held here
    // (as well) until the group is no longer listed as running.
    std::optional<ProcessGroupRecord> started(pid_t leader, std::shared_ptr<GroupLifeline> lifeline);
    // The group has ended, or was killed by its owner: its record goes.
    void ended(const ProcessGroupRecord& group);
    // The leader ended by itself and has been reaped while the rest of its group runs on. The group is
    // kept until it is done or the program quits. Takes ownership of `openOutput`, read ends of pipes
    // the jobs may still write to.
    void keepRunning(const ProcessGroupRecord& group, std::vector<int> openOutput);

    // Every group not yet seen end, in the order of their ids.
    std::vector<ProcessGroupRecord> running() const;
    // Ends every group and removes their records. Groups started later are recorded as before.
    void endAll();

    const ProcessGroupRecordFolder& records() const { return records_; }

  private:
    struct Group {
        ProcessGroupRecord record;
        // Ends the group should this program die before the group is done.
        std::shared_ptr<GroupLifeline> lifeline;
        bool kept = false;
        // Pipes of a kept group still open; only the reader thread closes them.
        std::vector<int> openOutput;
    };

    void endEarlierRun(const std::vector<ProcessGroupRecord>& left, std::stop_token hurry);
    void readKeptOutput();
    void wakeReader() const;
    // Drops kept groups whose processes are all gone.
    void forgetFinishedKeptGroups();

    const ProcessGroupRecordFolder records_;
    const std::chrono::milliseconds grace_;
    // Wakes the reader thread when the set of pipes changes or it should end.
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::map<pid_t, Group> groups_;
    bool readerStopping_ = false;
    std::thread reader_;
    mutable std::condition_variable earlierRunEnded_;
    bool earlierRunDone_ = false;
    // Last: stopped and joined first, while the state above stands.
    std::jthread earlierRun_;
};

} // namespace kestrune
