#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace kestrune::benchkit {

struct AlternatingTimes {
    double measuredMs = 0;
    double anchorMs = 0;
    // Processor time (user and system, of this process and of the children it waited for, so an anchor
    // that runs find(1) is charged for it): on a machine shared with other work the wall clock also
    // counts the time spent waiting for a processor, which this does not.
    double measuredCpuMs = 0;
    double anchorCpuMs = 0;
};

// Milliseconds of processor time this process and its waited-for children have used so far.
inline double processorMs() {
    auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
    };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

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
            const double cpuStart = processorMs();
            if ((turn == 0) == measuredFirst) {
                measured();
                times.measuredMs += elapsed(start);
                times.measuredCpuMs += processorMs() - cpuStart;
            } else {
                anchor();
                times.anchorMs += elapsed(start);
                times.anchorCpuMs += processorMs() - cpuStart;
            }
        }
    }
    return times;
}

// The counters every alternating row reports: each side's mean milliseconds (wall clock and processor)
// and the two ratios, the measured side's time over the anchor's.
inline void reportAlternating(benchmark::State& state, const AlternatingTimes& times,
                              const char* measuredName) {
    const auto runs = static_cast<double>(state.iterations());
    state.counters[measuredName] = times.measuredMs / runs;
    state.counters["anchor_ms"] = times.anchorMs / runs;
    state.counters["ratio"] = times.measuredMs / times.anchorMs;
    state.counters["cpu_ratio"] = times.measuredCpuMs / times.anchorCpuMs;
}

} // namespace kestrune::benchkit
