#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A process group this program started, named by its group id and the start time of the process that
// led it. The start time tells the group apart from a later one that reuses the id once ours is gone.
struct ProcessGroupRecord {
    pid_t group = 0;
    // Clock ticks since boot, as /proc/<pid>/stat gives it.
    std::uint64_t startTime = 0;

    bool operator==(const ProcessGroupRecord&) const = default;
};

// A record's file name, "<group id>.<start time>", and back; nullopt for any other name.
std::string processGroupRecordName(const ProcessGroupRecord& record);
std::optional<ProcessGroupRecord> parseProcessGroupRecordName(std::string_view name);

// What /proc/<pid>/stat says of one process.
struct ProcessStatus {
    char state = '?';
    pid_t group = 0;
    std::uint64_t startTime = 0;
    pid_t session = 0;

    bool operator==(const ProcessStatus&) const = default;
};
// Reads the text of /proc/<pid>/stat, whose command name (in parentheses) any process may choose.
std::optional<ProcessStatus> parseProcessStatus(std::string_view text);

// The parent's id (field 4) in the text of /proc/<pid>/stat; allocates nothing, so a process copied from
// this one by fork may call it.
std::optional<pid_t> parentInProcessStatus(std::string_view text);

// When the process started (field 22 of /proc/<pid>/stat); nullopt when there is no such process.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// Some process of the group is still alive; zombies waiting to be reaped do not count.
bool processGroupAlive(pid_t group);

// Sends `signal` to the group unless its id now names a process that started at another time (the id
// passed to another group). True when the signal was sent.
bool signalProcessGroup(const ProcessGroupRecord& record, int signal);

// Asks each group to stop (SIGTERM), waits up to `grace` in real time for their processes to go (less
// once `hurry` is asked: the program is quitting), then kills what is left (SIGKILL).
void endProcessGroups(const std::vector<ProcessGroupRecord>& records, std::chrono::milliseconds grace,
                      std::stop_token hurry = {});

// The folder of record files: one empty file a group, named "<group id>.<start time>", made when the
// group starts and removed once it is done, so that what a killed program left running can be ended
// by the next start.
class ProcessGroupRecordFolder {
  public:
    explicit ProcessGroupRecordFolder(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Best effort: a record that cannot be written or removed is only logged.
    void add(const ProcessGroupRecord& record) const;
    void remove(const ProcessGroupRecord& record) const;
    // The records in the folder; names that are not "<number>.<number>" are skipped.
    std::vector<ProcessGroupRecord> read() const;

  private:
    std::filesystem::path fileFor(const ProcessGroupRecord& record) const;

    std::filesystem::path folder_;
};

// At start, before anything is run: ends `left`, the groups an earlier run of the program recorded in
// `records` and did not live to end (after a crash or SIGKILL), then removes their records. Read them
// with the agent home's lock held, so the records cannot belong to a program still running.
void endProcessGroupsLeftByEarlierRun(const ProcessGroupRecordFolder& records,
                                      const std::vector<ProcessGroupRecord>& left,
                                      std::chrono::milliseconds grace, std::stop_token hurry = {});

} // namespace kestrune
