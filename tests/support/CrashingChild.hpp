#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace kestrune::testkit {

// Runs `work` in a forked child that may not take any file past `fileSizeLimit` bytes: the write that
// would is where the kernel ends the child (SIGXFSZ), a crash in the middle of that write at a point the
// test picks by the sizes it writes. Returns the signal that ended the child, or 0 when it finished.
int runUntilKilledMidWrite(const std::function<void()>& work, std::size_t fileSizeLimit);

// Runs `work` in a forked child and kills it (SIGKILL) as soon as `ready` holds, checked over and over
// while the child runs. Returns the signal that ended the child, or 0 when it finished first.
int runAndKillWhen(const std::function<void()>& work, const std::function<bool()>& ready);

} // namespace kestrune::testkit
