// The grep tool on a copy of a large source tree (the C++ library, Linux and OpenSSL headers: about
// 550,000 lines in 1,700 files), against the anchor of ripgrep run directly on the same corpus with the
// same arguments: a bare spawn whose output is read to its end. The tool's overhead is the difference.
// The in-process scan (no ripgrep) is set against ripgrep on one thread (-j1).
#include "AlternatingRuns.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Files/GrepTool.hpp"
#include "Tools/Files/RipgrepSearch.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// POSIX leaves declaring environ to the program; runDirectly() passes it on so that ripgrep starts
// with this process's environment.
extern char** environ;

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

const fs::path ripgrep = "/usr/bin/rg";

// The copy is made on the first call and shared by all benchmarks of the process; the UUID in the
// folder's name keeps parallel runs apart. Symbolic links are copied as links, and a source folder
// that is missing makes fs::copy throw.
const fs::path& corpus() {
    static const fs::path root = [] {
        fs::path folder = fs::temp_directory_path() / ("kestrune-grep-bench-" + makeLowercaseUuid());
        fs::create_directories(folder);
        for (const char* part : {"c++", "linux", "openssl"})
            fs::copy(fs::path("/usr/include") / part, folder / part,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::atexit([] { fs::remove_all(root); });
        return folder;
    }();
    return root;
}

// Both limits used below lie above the number of matching lines (200 over 4, 1,000,000 over
// 6,800), so no result is cut short and both sides have the full output to handle.
struct Query {
    const char* pattern;
    std::int64_t maxResults;
};

// A name found on 4 lines, and a regular expression matching 6,800 lines (550 KB of output).
const Query queries[] = {{"EVP_DigestInit_ex", 200}, {R"(\bconst\s+\w+\s*&)", 1000000}};

// Describes the search for ripgrepArguments(), while the tool gets its pattern and limit as JSON
// from arguments(). The two must stay in step, or the direct run and the tool would no longer do
// the same search.
GrepQuery grepQuery(const Query& query) {
    return {query.pattern, corpus() / ".", corpus(), query.maxResults, false, std::nullopt};
}

// ripgrep as a shell would start it: spawned, its output read to the end, its exit awaited.
std::size_t runDirectly(std::vector<std::string> arguments) {
    int fds[2];
    // Close-on-exec keeps the child from inheriting either pipe end under its original number; the
    // copy that adddup2 makes as standard output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // The actions run in the child in the order they are added, before ripgrep is executed. Only
    // the child changes its folder, so this process keeps its own.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addchdir_np(&actions, corpus().c_str());
    // argv needs writable char pointers, so it borrows the storage of this string and of the
    // by-value arguments; neither may be changed or destroyed before the spawn.
    std::string program = ripgrep.string();
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno. The parent then closes
    // its write end before reading, because read() reports the end of the output only once no
    // write end is open anywhere.
    int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0)
        throw std::runtime_error("spawn rg");
    std::size_t bytes = 0;
    // 64 KB is the default capacity of a Linux pipe, so one read can empty a full one.
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes += static_cast<std::size_t>(n);
    ::close(fds[0]);
    // Waiting reaps the child, so repeated runs leave no zombies, and puts ripgrep's exit into the
    // measured time.
    int status = 0;
    ::waitpid(child, &status, 0);
    return bytes;
}

std::string arguments(const Query& query) {
    return Json{{"pattern", query.pattern}, {"max_results", query.maxResults}}.dump();
}

void ripgrepDirect(benchmark::State& state) {
    const Query& query = queries[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(runDirectly(ripgrepArguments(grepQuery(query))));
}

void ripgrepDirectOneThread(benchmark::State& state) {
    const Query& query = queries[state.range(0)];
    for (auto _ : state) {
        auto list = ripgrepArguments(grepQuery(query));
        // Placed ahead of everything else, so it is read as an option whatever the rest of the
        // list holds.
        list.insert(list.begin(), "-j1");
        benchmark::DoNotOptimize(runDirectly(list));
    }
}

void grepTool(benchmark::State& state, std::vector<fs::path> ripgrepLocations) {
    const Query& query = queries[state.range(0)];
    // The tool, its context and the JSON text are built once outside the loop, so an iteration
    // times run() alone.
    GrepTool tool(FileToolServices{corpus().parent_path()}, std::move(ripgrepLocations));
    ToolContext context{"bench", corpus()};
    std::string text = arguments(query);
    for (auto _ : state) {
        ToolResult result = tool.run(text, context, {});
        if (result.isError)
            state.SkipWithError(result.output.c_str());
        benchmark::DoNotOptimize(result);
    }
}

void grepToolWithRipgrep(benchmark::State& state) {
    grepTool(state, {ripgrep});
}

// With no location to find ripgrep at, the tool falls back to its in-process scan.
void grepToolScanning(benchmark::State& state) {
    grepTool(state, {});
}

// The counters are milliseconds per run.
void interleaved(benchmark::State& state, std::vector<fs::path> ripgrepLocations, bool oneThread) {
    const Query& query = queries[state.range(0)];
    GrepTool tool(FileToolServices{corpus().parent_path()}, std::move(ripgrepLocations));
    ToolContext context{"bench", corpus()};
    std::string text = arguments(query);
    // The argument list is made once here, so a direct run pays only for copying it, the spawn and
    // the reading.
    auto direct = ripgrepArguments(grepQuery(query));
    if (oneThread)
        direct.insert(direct.begin(), "-j1");
    // The order of the two callables matters: the tool is the measured side and ripgrep the
    // anchor, and the counters below are named accordingly.
    auto times = benchkit::alternate(
        state, [&] { benchmark::DoNotOptimize(tool.run(text, context, {})); },
        [&] { benchmark::DoNotOptimize(runDirectly(direct)); });
    using benchmark::Counter;
    // The times are sums over all rounds and kAvgIterations divides by the iterations: 500 ms over
    // 10 iterations shows as 50.
    state.counters["rg_ms"] = Counter(times.anchorMs, Counter::kAvgIterations);
    state.counters["tool_ms"] = Counter(times.measuredMs, Counter::kAvgIterations);
    // Turns negative when the tool is faster than the direct run.
    state.counters["overhead_ms"] = Counter(times.measuredMs - times.anchorMs, Counter::kAvgIterations);
}

void toolOverRipgrep(benchmark::State& state) {
    interleaved(state, {ripgrep}, false);
}

void scanOverRipgrepOneThread(benchmark::State& state) {
    interleaved(state, {}, true);
}

// The range 0 to 1 gives the indices into queries, so a third query needs a higher upper bound
// here. Real time is used because ripgrep works in a child process, whose processor time would not
// be counted for this one.
BENCHMARK(toolOverRipgrep)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(scanOverRipgrepOneThread)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ripgrepDirect)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(grepToolWithRipgrep)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ripgrepDirectOneThread)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(grepToolScanning)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
