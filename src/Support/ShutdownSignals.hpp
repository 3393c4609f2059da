#pragma once

#include "Support/Executor.hpp"

#include <functional>
#include <memory>
#include <thread>

namespace kestrune {

// Turns SIGINT, SIGTERM and SIGHUP into one shutdown request, handed to an executor (the main thread's),
// so the program can end its running work in order instead of dying in the middle of it. The handler
// only writes the signal's number to a pipe; a thread of this watcher reads it and posts `onShutdown`
// once. The first signal also puts the default action back, so a second one ends the program at once.
//
// Signal dispositions belong to the whole process, so at most one watcher may live at a time; the
// previous dispositions come back when it goes.
class ShutdownSignalWatcher {
  public:
    using Handler = std::function<void(int signal)>;

    // Throws std::logic_error while another watcher lives, std::system_error when the pipe cannot be made.
    ShutdownSignalWatcher(std::shared_ptr<Executor> executor, Handler onShutdown);
    ~ShutdownSignalWatcher();
    ShutdownSignalWatcher(const ShutdownSignalWatcher&) = delete;
    ShutdownSignalWatcher& operator=(const ShutdownSignalWatcher&) = delete;

  private:
    void watch();

    std::shared_ptr<Executor> executor_;
    Handler onShutdown_;
    int readFd_ = -1;
    int writeFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

} // namespace kestrune
