// The invoke-block scan of a long on-device reply, against PCRE2 (JIT) finding the same blocks with the
// equivalent pattern: the reference for "linear and cheap".
#define PCRE2_CODE_UNIT_WIDTH 8

#include "Inference/OnDevice/AppleToolProtocol.hpp"

#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <string>

namespace {

// About 200 KB of prose with 20 invoke blocks spread through it.
std::string longReply() {
    std::string reply;
    const std::string paragraph(10 * 1024, 'p');
    for (int i = 0; i < 20; ++i) {
        reply += paragraph + "\n\n```invoke read_file\n{\"path\":\"src/file" + std::to_string(i) +
                 ".cpp\"}\n```\n\n";
    }
    return reply;
}

void parseInvocations(benchmark::State& state) {
    const std::string reply = longReply();
    for (auto _ : state) {
        auto parsed = kestrune::AppleToolProtocol::parseInvocations(reply);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(parseInvocations);

void pcre2JitMatchOnly(benchmark::State& state) {
    const std::string reply = longReply();
    const char* pattern = "```(?:invoke|tool)\\s+([A-Za-z0-9_\\.\\-]+)\\s*\\n([\\s\\S]*?)```";
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF,
                                     &errorCode, &errorOffset, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    for (auto _ : state) {
        PCRE2_SIZE offset = 0;
        int found = 0;
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(reply.data()), reply.size(), offset, 0, match,
                           nullptr) > 0) {
            offset = pcre2_get_ovector_pointer(match)[1];
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    pcre2_match_data_free(match);
    pcre2_code_free(code);
}
BENCHMARK(pcre2JitMatchOnly);

} // namespace
