#pragma once

#include <array>
#include <cstdint>

namespace kestrune::testkit {

// For the scope, file permissions bind the calling thread even when it runs as root: the capabilities
// that let root read and write any file are lowered from the thread's effective set and raised again at
// the end. Lets a test make a file unreadable in CI, which runs as root. Other threads are untouched.
class FileAccessChecks {
  public:
    FileAccessChecks();
    ~FileAccessChecks();
    FileAccessChecks(const FileAccessChecks&) = delete;
    FileAccessChecks& operator=(const FileAccessChecks&) = delete;

  private:
    // The thread's effective capability set before the scope, in the kernel's two 32-bit words.
    std::array<std::uint32_t, 2> savedEffective_{};
};

} // namespace kestrune::testkit
