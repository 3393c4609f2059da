#include "Storage/SessionFolderRecovery.hpp"

namespace kestrune {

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
    // A quit does not wait for the sweep (100,000 folders take seconds, far more from a cold disk): it
    // stops at the next entry, and the mark withheld makes the next start sweep again.
    if (thread_.joinable()) {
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
