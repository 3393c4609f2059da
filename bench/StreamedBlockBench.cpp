// One long block streamed in 20-byte deltas (a table, a list, a display-math block of 50, 100, 200 and
// 400 KB) against one parse of the same text. "ratio" is the whole stream's time over one parse's: it
// must not grow with the size, so each delta costs the same however long the open block has become. (A
// "$$" block of more than 40 lines is read as a paragraph until its closer, so the math block measures
// the open paragraph.)
#include "RichText/BlockParser.hpp"
#include "RichText/IncrementalBlockParser.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ctime>
#include <string>

namespace {

using namespace kestrune;

std::string tableOf(std::size_t bytes) {
    std::string text = "| step | item | value |\n|---|---|---:|\n";
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "| " + std::to_string(i) + " | item `" + std::to_string(i * 7) + "` | " +
                std::to_string(i * 3) + " ms |\n";
    return text;
}

std::string listOf(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += "- item " + std::to_string(i) + " with **some** words and `code`\n";
        if (i % 3 == 0)
            text += "  continued on the next line\n";
    }
    return text;
}

std::string mathOf(std::size_t bytes) {
    std::string text = "$$\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        text += "x_{" + n + "} = \\frac{a_{" + n + "}}{b_{" + n + "}} + \\sum_{k=0}^{" + n + "} k^2 \\\\\n";
    }
    return text + "$$\n";
}

// This thread's CPU time, so other work on the machine does not skew the ratio.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double onceParseSeconds(const std::string& text) {
    constexpr int rounds = 20;
    double start = cpuSeconds();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(TWMarkdownText::parseBlocks(text));
    return (cpuSeconds() - start) / rounds;
}

void streamed(benchmark::State& state, std::string (*make)(std::size_t)) {
    // Freed memory stays with the process, so growing buffers cost the parser's work rather than the
    // kernel handing out fresh pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    constexpr std::size_t delta = 20;
    const std::string text = make(static_cast<std::size_t>(state.range(0)) * 1024);
    double streamSeconds = 0;
    for (auto _ : state) {
        double start = cpuSeconds();
        IncrementalBlockParser parser;
        for (std::size_t offset = 0; offset < text.size(); offset += delta)
            benchmark::DoNotOptimize(parser.append(std::string_view(text).substr(offset, delta)));
        streamSeconds += cpuSeconds() - start;
    }
    const double once = onceParseSeconds(text);
    state.counters["once_ms"] = once * 1e3;
    state.counters["ratio"] = streamSeconds / static_cast<double>(state.iterations()) / once;
}

void BM_Streamed_Table(benchmark::State& state) {
    streamed(state, tableOf);
}
void BM_Streamed_List(benchmark::State& state) {
    streamed(state, listOf);
}
void BM_Streamed_Math(benchmark::State& state) {
    streamed(state, mathOf);
}
BENCHMARK(BM_Streamed_Table)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Streamed_List)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Streamed_Math)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
