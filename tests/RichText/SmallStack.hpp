#pragma once

#include <cstddef>
#include <functional>

namespace kestrune::testkit {

// Runs `work` on a thread of its own with a stack of `stackBytes`, and waits for it. Deep recursion
// then crashes the test instead of passing on the main thread's large stack.
void runOnSmallStack(std::size_t stackBytes, const std::function<void()>& work);

} // namespace kestrune::testkit
