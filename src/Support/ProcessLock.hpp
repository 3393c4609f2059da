#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace kestrune {

// Another process holds the lock. `holder` is the process id it wrote into the lock file, when it
// could be read.
struct ProcessLockHeldError : std::runtime_error {
    ProcessLockHeldError(const std::filesystem::path& file, std::optional<pid_t> holder);

    std::optional<pid_t> holder;
};

// An exclusive advisory lock (flock) on a file, held for as long as this object lives. The kernel
// drops it with the last descriptor, so it goes with its process however that process ends, even
// after SIGKILL. Two locks on one file in one process also exclude each other.
class ProcessLock {
  public:
    // Creates the file (and its folder) when missing, takes the lock without waiting and writes this
    // process's id into the file. Throws ProcessLockHeldError when another holder has it, and
    // std::system_error when the file cannot be opened.
    explicit ProcessLock(const std::filesystem::path& file);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    int descriptor_ = -1;
};

} // namespace kestrune
