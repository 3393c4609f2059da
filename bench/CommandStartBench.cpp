// A command that does nothing (/bin/true), run the way the shell tools run one (its group recorded, under
// the supervisor that ends what it detaches), against the anchor of the same command run without a group
// record (one posix_spawn). The difference is the supervisor's cost: a copy of this program's page
// tables, which grows with what this program holds, so it is measured with the benchmark's own memory
// and again with 1 GiB more written.
#include "AlternatingRuns.hpp"
#include "Support/Process.hpp"
#include "Support/ProcessGroups.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

void startUnderSupervisor(benchmark::State& state, std::size_t heldBytes) {
    std::vector<char> held(heldBytes);
    std::memset(held.data(), 1, held.size());
    benchmark::DoNotOptimize(held.data());
    const fs::path records =
        fs::temp_directory_path() / ("kestrune-bench-groups-" + std::to_string(::getpid()));
    auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(records));
    ProcessRequest bare{"/bin/true", {}, "/"};
    ProcessRequest supervised = bare;
    supervised.groups = groups;
    auto times = benchkit::alternate(
        state, [&] { benchmark::DoNotOptimize(runProcess(supervised)); },
        [&] { benchmark::DoNotOptimize(runProcess(bare)); });
    using benchmark::Counter;
    state.counters["bare_ms"] = Counter(times.anchorMs, Counter::kAvgIterations);
    state.counters["supervised_ms"] = Counter(times.measuredMs, Counter::kAvgIterations);
    state.counters["extra_ms"] = Counter(times.measuredMs - times.anchorMs, Counter::kAvgIterations);
    groups.reset();
    fs::remove_all(records);
}

void startUnderSupervisorAsIs(benchmark::State& state) {
    startUnderSupervisor(state, 0);
}

void startUnderSupervisorHoldingOneGiB(benchmark::State& state) {
    startUnderSupervisor(state, std::size_t{1} << 30);
}

BENCHMARK(startUnderSupervisorAsIs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(startUnderSupervisorHoldingOneGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

} // namespace
