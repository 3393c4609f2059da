// The permission gate's read-only test over a corpus of 10,000 commands of the kinds a model runs (read
// commands with options, paths, quotes and globs; builds and scripts; chains, redirections, expansions),
// reported as the time per command. The corpus is made here from a fixed seed, so any build of this file
// judges the same commands.
//
// The anchor is the previous test (before expansions were judged for every command): build this file
// against that commit's SafeCommand.cpp, e.g.
//   git show 1d33aa7:src/Tools/Permissions/SafeCommand.cpp > /tmp/PreviousSafeCommand.cpp
//   c++ -O2 -std=c++20 -Isrc -DSAFE_COMMAND_TEXT_ONLY bench/SafeCommandBench.cpp /tmp/PreviousSafeCommand.cpp
//   \
//       src/Support/Text.cpp $(pkg-config --libs icu-uc icu-i18n) -lbenchmark -lbenchmark_main -pthread
// and compare its SafeCommandCorpus row with this build's. The git row is the repository check that git
// commands add (one git process), apart from the text test.
#include "Tools/Permissions/SafeCommand.hpp"
#ifndef SAFE_COMMAND_TEXT_ONLY
#include "Tools/Permissions/GitConfigProbe.hpp"
#endif

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Generator {
  public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}
    // splitmix64
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    template <typename Items> const auto& pick(const Items& items) {
        return items[next() % std::size(items)];
    }
    bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }

  private:
    std::uint64_t state_;
};

constexpr std::array<const char*, 17> programs{
    "ls",         "cat",      "head",    "tail", "wc",   "echo",     "pwd",  "which",
    "git status", "git diff", "git log", "rg",   "find", "npm test", "make", "python3 scripts/check.py",
    "cargo build"};
constexpr std::array<const char*, 14> options{
    "-la",     "-n 20", "-l", "--stat",   "--oneline -5", "-name",           "-type f",
    "--short", "-i",    "-r", "--cached", "-- src",       "--since=2.weeks", "-exec"};
constexpr std::array<const char*, 14> words{
    "README.md", "src/main.cpp", "'*.c'",  "*.txt",   "\"my file.txt\"", "docs/", "TODO",
    "$HOME",     "~/notes.md",   "HEAD~1", "'a b c'", "src/**/*.hpp",    "\\$x",  "build/log.txt"};
constexpr std::array<const char*, 10> tails{
    " | wc -l", " > out.txt", " && make install", "; rm -rf build", " 2>&1", " &",
    " $(id)",   " `id`",      " ${x::=$'\\x28'}", "\nrm x"};

std::vector<std::string> corpus() {
    Generator random(26);
    std::vector<std::string> commands;
    commands.reserve(10000);
    while (commands.size() < 10000) {
        std::string command = random.pick(programs);
        int pieces = 1 + static_cast<int>(random.next() % 5);
        for (int i = 0; i < pieces; ++i) {
            command += ' ';
            command += random.chance(40) ? random.pick(options) : random.pick(words);
        }
        if (random.chance(25))
            command += random.pick(tails);
        commands.push_back(std::move(command));
    }
    return commands;
}

void SafeCommandCorpus(benchmark::State& state) {
    const std::vector<std::string> commands = corpus();
    std::size_t safe = 0;
    for (auto _ : state) {
        safe = 0;
        for (const auto& command : commands)
            safe += kestrune::isSafeReadOnlyCommand(command) ? 1 : 0;
        benchmark::DoNotOptimize(safe);
    }
    state.counters["ns_per_command"] = benchmark::Counter(
        static_cast<double>(state.iterations() * commands.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["safe_commands"] = static_cast<double>(safe);
}
BENCHMARK(SafeCommandCorpus)->Unit(benchmark::kMillisecond);

#ifndef SAFE_COMMAND_TEXT_ONLY
// One git process asked for the repository's settings, in a small repository of its own.
void GitRepositoryCheck(benchmark::State& state) {
    std::filesystem::path repo =
        std::filesystem::temp_directory_path() / ("kestrune-bench-repo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(repo);
    std::string init = "git -C '" + repo.string() + "' init -q";
    if (std::system(init.c_str()) != 0) {
        state.SkipWithError("git init failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrune::repositoryConfigStartsPrograms(repo));
    std::filesystem::remove_all(repo);
}
BENCHMARK(GitRepositoryCheck)->Unit(benchmark::kMillisecond);
#endif

} // namespace
