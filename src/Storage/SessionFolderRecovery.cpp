#include "Storage/SessionFolderRecovery.hpp"

#include <chrono>

namespace kestrune {

namespace {

// How long a quit lets an unfinished sweep go on, its windows already closed: a sweep of 100,000
// folders in the page cache ends within it on a busy machine, so the mark is left, and a desktop's
// logout waits longer before it kills what is left (systemd, 90 s).
constexpr std::chrono::seconds finishLimit{30};

} // namespace

SessionFolderRecovery::SessionFolderRecovery(ZoriPaths paths, CleanEndMark& mark,
                                             const std::filesystem::path& dateFile)
    : mark_(mark) {
    if (mark.earlierRun() == EarlierRun::endedCleanly) {
        done_ = complete_ = true;
        return;
    }
    // Dated here, under the locks and before anything of this run can write.
    thread_ = std::jthread([this, paths = std::move(paths), start = RecoveryStart::touching(dateFile)](
                               std::stop_token stop) { run(paths, start, std::move(stop)); });
}

SessionFolderRecovery::~SessionFolderRecovery() {
    if (thread_.joinable()) {
        {
            std::unique_lock lock(mutex_);
            ended_.wait_for(lock, finishLimit, [this] { return done_; });
        }
        thread_.request_stop();
        thread_.join();
    }
    if (!complete_)
        mark_.withhold();
}

void SessionFolderRecovery::run(const ZoriPaths& paths, RecoveryStart start, std::stop_token stop) {
    const bool complete = recoverSessionFolders(paths, start, stop);
    std::lock_guard lock(mutex_);
    done_ = true;
    complete_ = complete;
    ended_.notify_all();
}

bool SessionFolderRecovery::waitUntilDone(std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    return ended_.wait(lock, stop, [this] { return done_; });
}

bool SessionFolderRecovery::isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

} // namespace kestrune
