// The web page stripper on pages of growing size, against the anchor of the same four replacements done
// as regular expressions by PCRE2 with its JIT (checked to give the same text). Two shapes: a page of
// deeply nested elements (100,000 per 5 MB) and prose full of "<" that never close. Linear time shows as
// a constant time per byte across the sizes (the BigO and RMS rows of each family).
#include "Tools/Web/MarkupText.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using kestrune::stripMarkup;

// Nested elements with attributes and a little text, closed again in reverse: about 52 bytes per level.
std::string nestedPage(std::size_t bytes) {
    std::string open;
    std::string close;
    for (int level = 0; open.size() + close.size() < bytes; ++level) {
        open += "<div class=\"level\" data-x=\"" + std::to_string(level) + "\">t\n";
        close += "</div>";
    }
    return open + close;
}

// "a < b and" over and over, no ">" anywhere: every "<" is a tag that never closes.
std::string unclosedProse(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "a < b and ";
    return text;
}

class RegexStripper {
  public:
    RegexStripper()
        : passes_{compile(R"(<script[^>]*>[\s\S]*?</script>)"), compile(R"(<style[^>]*>[\s\S]*?</style>)"),
                  compile(R"(<[^>]+>)"), compile(R"(\s+)")} {}
    ~RegexStripper() {
        for (auto* pass : passes_)
            pcre2_code_free(pass);
    }

    std::string strip(std::string text) const {
        const char* replacements[] = {"", "", " ", " "};
        for (int i = 0; i < 4; ++i)
            text = substitute(passes_[i], text, replacements[i]);
        return text;
    }

  private:
    static pcre2_code* compile(const char* pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                         PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (!code || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0)
            throw std::runtime_error("pattern");
        return code;
    }

    static std::string substitute(pcre2_code* code, const std::string& text, const char* replacement) {
        std::string out(text.size() + 64, '\0');
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                        PCRE2_SUBSTITUTE_GLOBAL, nullptr, nullptr,
                                        reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                                        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc < 0)
            throw std::runtime_error("substitute");
        out.resize(length);
        return out;
    }

    pcre2_code* passes_[4];
};

template <std::string (*makePage)(std::size_t)> void stripper(benchmark::State& state) {
    const std::string page = makePage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(stripMarkup(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(static_cast<std::int64_t>(page.size()));
}

template <std::string (*makePage)(std::size_t)> void regexAnchor(benchmark::State& state) {
    const std::string page = makePage(static_cast<std::size_t>(state.range(0)));
    const RegexStripper regex;
    if (regex.strip(page) != stripMarkup(page))
        state.SkipWithError("the regular expressions and the stripper disagree");
    for (auto _ : state)
        benchmark::DoNotOptimize(regex.strip(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(static_cast<std::int64_t>(page.size()));
}

constexpr std::int64_t megabyte = 1 << 20;
constexpr std::int64_t kilobyte = 1 << 10;

BENCHMARK(stripper<nestedPage>)
    ->RangeMultiplier(2)
    ->Range(megabyte, 8 * megabyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(regexAnchor<nestedPage>)
    ->RangeMultiplier(2)
    ->Range(megabyte, 8 * megabyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(stripper<unclosedProse>)
    ->RangeMultiplier(2)
    ->Range(32 * kilobyte, 256 * kilobyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(regexAnchor<unclosedProse>)
    ->RangeMultiplier(2)
    ->Range(32 * kilobyte, 256 * kilobyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
