// The scan of a tool's result for a secret, over a 30 MB output of the kinds a command prints (a build's
// log, a search's hits, source lines, a listing), with no secret in it and with one at its very end,
// so that the whole output is read. The anchor is counting the output's lines with memchr, one pass of
// the cheapest kind over the same bytes. A session scans only what goes to the model, the output as the
// context budget cut it, a few hundred kilobytes at most.
#include "Tools/Permissions/SecretContent.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

std::string largeOutput() {
    const char* lines[] = {
        "[ 42%] Building CXX object src/CMakeFiles/core.dir/Support/Text.cpp.o\n",
        "src/auth/session.py:118:    token = request.headers.get(\"Authorization\", \"\")\n",
        "-rw-r--r--  1 user user   4096 Jan  1 00:00 machine-learning-notes.md\n",
        "    const std::string password = askPassword(\"Password for \" + host + \": \");\n",
        "warning: unused variable 'sk' [-Wunused-variable] in task-runner/desk.c:77\n",
        "  \"private_key_id\": null, \"type\": \"authorized_user\", \"ghost\": \"AIza-like\"\n",
    };
    std::string output;
    output.reserve(30u << 20);
    for (std::size_t at = 0; output.size() < (30u << 20); ++at)
        output += lines[at % std::size(lines)];
    return output;
}

void BM_SecretScanWithoutSecret(benchmark::State& state) {
    const std::string output = largeOutput();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrune::secretIn(output));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_SecretScanWithoutSecret)->Unit(benchmark::kMillisecond);

void BM_SecretScanWithSecretAtTheEnd(benchmark::State& state) {
    std::string output = largeOutput();
    output += std::string("machine example.com login me pass") + "word hunter22\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrune::secretIn(output));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_SecretScanWithSecretAtTheEnd)->Unit(benchmark::kMillisecond);

void BM_LineCountAnchor(benchmark::State& state) {
    const std::string output = largeOutput();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const char* at = output.data();
             (at = static_cast<const char*>(std::memchr(at, '\n', output.data() + output.size() - at))); ++at)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_LineCountAnchor)->Unit(benchmark::kMillisecond);

} // namespace
