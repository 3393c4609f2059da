#pragma once

#include "Support/FileDescriptor.hpp"

#include <sys/types.h>

namespace kestrune {

// Ends one process group when this program ends without letting the group go first, even when the
// program is killed (SIGKILL): a supervisor outside the program, a shell in a session of its own,
// holds the other end of a socket that only this program holds, and kills the group (SIGKILL) once
// that end closes without a word. Letting go (on destruction) sends the word. Processes that left the
// group on purpose (setsid) are not its members and live on.
class GroupLifeline {
  public:
    // Starts the supervisor; throws std::system_error when it cannot be started.
    GroupLifeline();
    // Lets the group go: the supervisor leaves without killing it.
    ~GroupLifeline();
    GroupLifeline(GroupLifeline&& other) noexcept;
    GroupLifeline& operator=(GroupLifeline&&) noexcept;

    // Names the group to end should this program go; once only. Throws std::system_error when the
    // supervisor is gone.
    void guard(pid_t group);

  private:
    void letGo();

    FileDescriptor end_;
    bool guarding_ = false;
};

} // namespace kestrune
