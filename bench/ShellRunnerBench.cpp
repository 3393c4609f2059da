// `head -c 100M /dev/zero | base64` (about 138 MB of output) through the foreground shell runner, against
// the anchor of the same pipeline run directly by zsh with its output thrown away: a bare spawn that only
// waits. The runner's cost is reading every byte through its pipe as the command writes it, building the
// environment, and ending the process group. Measured twice: keeping everything (the runner's default)
// and keeping only what run_terminal_command shows (the rest is read and dropped).
#include "AlternatingRuns.hpp"
#include "Tools/Background/ShellRunner.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

const std::string pipeline = "head -c 100M /dev/zero | base64";

// zsh running the pipeline on its own, its output going nowhere.
void runDirectly() {
    std::string program = "/bin/zsh";
    std::string flag = "-c";
    std::string script = pipeline + " >/dev/null";
    char* argv[] = {program.data(), flag.data(), script.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("spawn zsh");
    int status = 0;
    ::waitpid(child, &status, 0);
}

ShellRunner::Command command(std::size_t outputLimit) {
    ShellRunner::Command command{"/bin/zsh", {"-c", pipeline}, fs::temp_directory_path(), 600};
    command.outputLimit = outputLimit;
    return command;
}

// The counters are milliseconds per run and the runner's time over the shell's.
void runnerOverShell(benchmark::State& state, std::size_t outputLimit) {
    auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(
        fs::temp_directory_path() / ("kestrune-bench-groups-" + std::to_string(::getpid()))));
    ShellRunner runner(std::make_shared<ShellEnvironment>(fs::temp_directory_path()), groups);
    auto shellCommand = command(outputLimit);
    auto times = benchkit::alternate(
        state,
        [&] {
            auto result = runner.run(shellCommand);
            if (result.exitCode != 0)
                state.SkipWithError("the pipeline failed");
            benchmark::DoNotOptimize(result);
        },
        runDirectly);
    using benchmark::Counter;
    state.counters["shell_ms"] = Counter(times.anchorMs, Counter::kAvgIterations);
    state.counters["runner_ms"] = Counter(times.measuredMs, Counter::kAvgIterations);
    state.counters["ratio"] = Counter(times.anchorMs > 0 ? times.measuredMs / times.anchorMs : 0);
}

void runnerKeepingEverything(benchmark::State& state) {
    runnerOverShell(state, std::numeric_limits<std::size_t>::max());
}

void runnerKeepingWhatTheToolShows(benchmark::State& state) {
    runnerOverShell(state, RunTerminalTool::outputClipLimit + 1);
}

BENCHMARK(runnerKeepingEverything)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(runnerKeepingWhatTheToolShows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

} // namespace
