#pragma once

// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kestrune::testkit {

// Cuts `bytes` into consecutive pieces whose lengths follow from `seed`: mostly one to four bytes, so
// cuts land inside lines, escapes and UTF-8 sequences, now and then an empty piece or a long one.
inline std::vector<std::string_view> fuzzChunks(std::string_view bytes, std::uint64_t seed) {
    std::vector<std::string_view> chunks;
    while (!bytes.empty()) {
        // splitmix64
        seed += 0x9E3779B97F4A7C15ULL;
        std::uint64_t r = seed;
        r = (r ^ (r >> 30)) * 0xBF58476D1CE4E5B9ULL;
        r = (r ^ (r >> 27)) * 0x94D049BB133111EBULL;
        r ^= r >> 31;
        std::size_t length = (r & 7) == 0 ? 0 : (r & 7) == 1 ? (r >> 8) % 512 : 1 + (r >> 8) % 4;
        length = length < bytes.size() ? length : bytes.size();
        chunks.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return chunks;
}

// A broken property: says which and stops the run, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void fuzzFailure(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

} // namespace kestrune::testkit

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::kestrune::testkit::fuzzFailure(#condition, __FILE__, __LINE__);                                \
    } while (false)
