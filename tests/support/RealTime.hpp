#pragma once

#include <chrono>

namespace kestrune::testkit {

// How long a test waits in real time for something another thread is about to do: far past any
// healthy run, so it only ends a test that would otherwise hang.
inline constexpr std::chrono::seconds realTimeout{10};

} // namespace kestrune::testkit
