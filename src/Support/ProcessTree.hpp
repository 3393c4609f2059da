#pragma once

#include <chrono>

namespace kestrune {

// Kills every process below the one the process descriptor `pidfd` names, without their help: each
// living descendant, over and over, until only ended ones are left or `bound` has passed in real time.
// The orphans of a process killed go to the nearest child subreaper, so below a root that is one (or a
// stopped process that is), none is lost on the way. Does nothing once the process has ended.
void killDescendants(int pidfd, std::chrono::milliseconds bound);

} // namespace kestrune
