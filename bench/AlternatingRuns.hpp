#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace kestrune::benchkit {

struct AlternatingTimes {
    double measuredMs = 0;
    double anchorMs = 0;
};

// Runs `measured` and its anchor once each per iteration. Which goes first swaps every iteration, so a
// change in the machine's load falls on both alike and neither always runs on the other's warm caches.
// Returns the milliseconds each took in all.
template <typename Measured, typename Anchor>
AlternatingTimes alternate(benchmark::State& state, Measured measured, Anchor anchor) {
    AlternatingTimes times;
    auto elapsed = [](auto since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    };
    for (auto _ : state) {
        bool measuredFirst = state.iterations() % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == measuredFirst) {
                measured();
                times.measuredMs += elapsed(start);
            } else {
                anchor();
                times.anchorMs += elapsed(start);
            }
        }
    }
    return times;
}

} // namespace kestrune::benchkit
