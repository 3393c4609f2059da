#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/CleanEndMark.hpp"
#include "Storage/StartupRecovery.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kestrune {

// The sweep of the session folders after a run that may have crashed (recoverSessionFolders), on a
// thread of its own, so the program starts while it runs: it grows with the sessions kept (100,000
// folders cost seconds of reads). Whatever writes a session waits for it first (`waitUntilDone`).
// Destroyed before it finished (a quit during the sweep), it stops the sweep at its next entry and
// withholds the clean-end mark, so the next start sweeps again.
class SessionFolderRecovery {
  public:
    // Begins the sweep when `mark` says the earlier run may have crashed; otherwise it is done at once.
    // Call under the process locks, before anything of this process writes a session; `dateFile`, a
    // file of this run's in the agent home, is touched to date the start (RecoveryStart). `mark`
    // outlives this object.
    SessionFolderRecovery(ZoriPaths paths, CleanEndMark& mark, const std::filesystem::path& dateFile);
    ~SessionFolderRecovery();
    SessionFolderRecovery(const SessionFolderRecovery&) = delete;
    SessionFolderRecovery& operator=(const SessionFolderRecovery&) = delete;

    // Blocks until the sweep has ended; false when `stop` was asked first.
    bool waitUntilDone(std::stop_token stop = {}) const;
    bool isDone() const;

  private:
    void run(const ZoriPaths& paths, RecoveryStart start, std::stop_token stop);

    CleanEndMark& mark_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any ended_;
    bool done_ = false;
    bool complete_ = false;
    // Last: joined first, while the state above stands.
    std::jthread thread_;
};

} // namespace kestrune
