// A 1 MB command as the permission sheet shows it: its shown form (every character outside ASCII marked
// or drawn as its code point) and the list of its characters outside ASCII. Three texts: ASCII alone,
// words of other scripts among ASCII ones, and 20,000 distinct CJK ideographs over and over.
//
// The anchor is the shown form before marking (when each letter outside ASCII was judged by Unicode's
// confusable data): build this file against that commit's ShownText.cpp, e.g.
//   git show f2e58649~1:src/Support/ShownText.cpp > /tmp/PreviousShownText.cpp
//   mkdir -p /tmp/previous/Support && git show f2e58649~1:src/Support/ShownText.hpp > /tmp/previous/Support/ShownText.hpp
//   c++ -O2 -std=c++20 -I/tmp/previous -Isrc -DSHOWN_FORM_ONLY bench/ShownTextBench.cpp /tmp/PreviousShownText.cpp \
//       src/Support/Text.cpp $(pkg-config --libs icu-uc icu-i18n) -lbenchmark -lbenchmark_main -pthread
// and compare its ShownForm rows with this build's.
#include "Support/ShownText.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t textBytes = 1 << 20;

std::string repeatedTo(const std::string& piece) {
    std::string text;
    while (text.size() < textBytes)
        text += piece;
    return text;
}

std::string text(int kind) {
    if (kind == 0)
        return repeatedTo("grep -rn 'needle' src/ | head -n 20 && make -j8 build\n");
    if (kind == 1)
        return repeatedTo(
            "cat ~/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt > caf\xC3\xA9/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF; "
            "echo \xEA\x9E\x8Bhi\n");
    std::string ideographs;
    for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) {
        ideographs += static_cast<char>(0xE0 | (c >> 12));
        ideographs += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ideographs += static_cast<char>(0x80 | (c & 0x3F));
        if (c % 40 == 0)
            ideographs += '\n';
    }
    return repeatedTo(ideographs);
}

void ShownForm(benchmark::State& state) {
    const std::string command = text(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrune::shownForDecision(command).text.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * command.size()));
}
BENCHMARK(ShownForm)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifndef SHOWN_FORM_ONLY
void CharactersListed(benchmark::State& state) {
    const std::string command = text(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrune::charactersOutsideAscii(command, 8).more);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * command.size()));
}
BENCHMARK(CharactersListed)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

} // namespace
