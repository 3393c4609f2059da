#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrune::testkit {

// How long a test waits in real time for something another thread is about to do: far past any
// healthy run, so it only ends a test that would otherwise hang.
inline constexpr std::chrono::seconds realTimeout{10};

// Checks `done` until it holds; false after `realTimeout` (a hang, not a timing check). For what real
// processes do in real time.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration within = realTimeout) {
    auto giveUp = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kestrune::testkit
