// Rich-text figures. The whole pipeline of a 1 MB answer (blocks, then runs and spans of every inline
// text) against md4c's md_parse of the same bytes (GitHub dialect with math spans, callbacks that only
// count), apart and in turns; the cost of one 20-byte delta at 10 KB and at 100 KB of a streamed answer; and
// readers fed 10^5-scale repeats of unclosed openers, with the fitted complexity.
#include "RichText/BlockParser.hpp"
#include "RichText/CodeHighlighter.hpp"
#include "RichText/ImageSources.hpp"
#include "RichText/IncrementalBlockParser.hpp"
#include "RichText/InlineMarkdown.hpp"
#include "RichText/MathTokens.hpp"
#include "RichText/RichInline.hpp"

#include "AlternatingRuns.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <md4c.h>

#include <string>
#include <vector>

namespace {

using namespace kestrune;
using namespace kestrune::TWMarkdownText;

// Sections of a typical answer, cycled with numbered variations: prose with inline code, emphasis,
// links and math, lists with tasks and nesting, a table, a short fence, a quote.
std::string answerSection(std::size_t i) {
    const std::string n = std::to_string(i);
    return "## Step " + n +
           ": update the parser\n\n"
           "The function `parseBlocks()` now reads **every line once**, and *only* the open block is "
           "parsed again when a delta arrives. See [the notes](https://example.com/notes/" +
           n + ") or https://example.com/issues/" + n + ". The cost is $O(n)$ with $n = " + n +
           "$ lines, caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve.\n"
           "A second line of the same paragraph keeps going with `snake_case_name` and __strong__ words.\n\n"
           "- [x] read `Sources/App/Main.swift`\n"
           "- [ ] write the tests for \\(a + b\\)\n"
           "  continued on the next line\n"
           "  - nested item with **bold `code`**\n"
           "1. first numbered item\n"
           "2. second with a [link](https://x.org/" +
           n +
           ")\n\n"
           "| Model | Score | Time |\n"
           "|:------|------:|-----:|\n"
           "| alpha | 91.5% | 12 min |\n"
           "| beta `x|y` | 1,024 | \\frac{1}{2} |\n\n"
           "```swift\n"
           "func step" +
           n +
           "(value: Int) -> Int {\n"
           "    // doubles the value\n"
           "    return value * 2 + " +
           n +
           "\n"
           "}\n"
           "```\n\n"
           "> Note: keep the **open block** small, ~~slow~~ fast.\n\n";
}

std::string answerOfSize(std::size_t bytes, std::size_t fenceAt = std::string::npos,
                         std::size_t fenceBytes = 0) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (text.size() >= fenceAt && fenceBytes > 0) {
            text += "```text\n";
            for (std::size_t line = 0; fenceBytes > 0 && line < fenceBytes / 40; ++line)
                text += "log line " + std::to_string(line) + " of the long fence ........\n";
            text += "```\n\n";
            fenceBytes = 0;
        }
        text += answerSection(i);
    }
    text.resize(bytes);
    return text;
}

const std::string& oneMegabyteAnswer() {
    static const std::string text = answerOfSize(1 << 20);
    return text;
}

void inlineTexts(const MDBlock& block, std::vector<std::string_view>& out) {
    if (const auto* heading = std::get_if<Heading>(&block))
        out.push_back(heading->text);
    else if (const auto* paragraph = std::get_if<Paragraph>(&block))
        out.push_back(paragraph->text);
    else if (const auto* quote = std::get_if<Quote>(&block))
        out.push_back(quote->text);
    else if (const auto* list = std::get_if<List>(&block))
        for (const auto& item : list->items)
            out.push_back(item.text);
    else if (const auto* table = std::get_if<Table>(&block)) {
        for (const auto& header : table->headers)
            out.push_back(header);
        for (std::size_t row = 0; row < table->rows.size(); ++row)
            for (std::size_t column = 0; column < table->rows.cellCount(row); ++column)
                out.push_back(table->rows.cell(row, column));
    }
}

// Blocks, then the runs and spans of every inline text.
void blocksRunsAndSpans(const std::string& text, std::vector<std::string_view>& texts) {
    auto blocks = parseBlocks(text);
    texts.clear();
    for (const auto& block : blocks)
        inlineTexts(block, texts);
    for (std::string_view inlineText : texts) {
        auto content = TWRichInline::makeContent(inlineText);
        benchmark::DoNotOptimize(content);
    }
    benchmark::DoNotOptimize(blocks);
}

void BM_RichText_BlocksRunsAndSpans_1MB(benchmark::State& state) {
    const std::string& text = oneMegabyteAnswer();
    std::vector<std::string_view> texts;
    for (auto _ : state)
        blocksRunsAndSpans(text, texts);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RichText_BlocksRunsAndSpans_1MB)->Unit(benchmark::kMillisecond);

int countBlock(MD_BLOCKTYPE, void*, void* userdata) {
    ++*static_cast<std::size_t*>(userdata);
    return 0;
}
int countSpan(MD_SPANTYPE, void*, void* userdata) {
    ++*static_cast<std::size_t*>(userdata);
    return 0;
}
int countText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* userdata) {
    *static_cast<std::size_t*>(userdata) += size;
    return 0;
}

void md4cParse(const std::string& text) {
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = countBlock;
    parser.leave_block = countBlock;
    parser.enter_span = countSpan;
    parser.leave_span = countSpan;
    parser.text = countText;
    std::size_t seen = 0;
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &seen);
    benchmark::DoNotOptimize(seen);
}

void BM_Md4c_Parse_1MB(benchmark::State& state) {
    const std::string& text = oneMegabyteAnswer();
    for (auto _ : state)
        md4cParse(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Md4c_Parse_1MB)->Unit(benchmark::kMillisecond);

// The pipeline and md4c in turns, one round per repetition: `ratio` is the pipeline's time over md4c's
// in that round, `cpu_ratio` the same in processor time.
void BM_RichTextOverMd4c_1MB(benchmark::State& state) {
    const std::string& text = oneMegabyteAnswer();
    std::vector<std::string_view> texts;
    auto times = benchkit::alternate(
        state, [&] { blocksRunsAndSpans(text, texts); }, [&] { md4cParse(text); });
    benchkit::reportAlternating(state, times, "pipeline_ms");
}
BENCHMARK(BM_RichTextOverMd4c_1MB)
    ->Iterations(10)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Time per 20-byte delta once the answer has reached state.range(0) bytes: a parser is fed that far
// (not timed), then takes the next 2 KB in 20-byte deltas.
void streamDeltas(benchmark::State& state, const std::string& answer) {
    constexpr std::size_t delta = 20;
    constexpr std::size_t measured = 2048;
    const auto at = static_cast<std::size_t>(state.range(0));
    IncrementalBlockParser parser;
    for (auto _ : state) {
        state.PauseTiming();
        parser.reset();
        parser.append(std::string_view(answer).substr(0, at));
        state.ResumeTiming();
        for (std::size_t offset = at; offset < at + measured; offset += delta)
            benchmark::DoNotOptimize(parser.append(std::string_view(answer).substr(offset, delta)));
    }
    state.counters["per_delta"] =
        benchmark::Counter(static_cast<double>(state.iterations() * (measured / delta)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Many blocks, with one long fence between 40 KB and 60 KB; the measured deltas land among blocks.
void BM_Stream_Delta_Blocks(benchmark::State& state) {
    static const std::string answer = answerOfSize(110 * 1024, 40 * 1024, 20 * 1024);
    streamDeltas(state, answer);
}
BENCHMARK(BM_Stream_Delta_Blocks)->Arg(10 * 1024)->Arg(100 * 1024)->Iterations(300);

// A fence opened at 1 KB and still open: the measured deltas extend it.
void BM_Stream_Delta_OpenFence(benchmark::State& state) {
    static const std::string answer = "# Build log\n\nThe output so far:\n\n```log\n" + [] {
        std::string lines;
        for (std::size_t i = 0; lines.size() < 110 * 1024; ++i)
            lines += "line " + std::to_string(i) + " of output that keeps streaming in\n";
        return lines;
    }();
    streamDeltas(state, answer);
}
BENCHMARK(BM_Stream_Delta_OpenFence)->Arg(10 * 1024)->Arg(100 * 1024)->Iterations(300);

// Every reader over state.range(0) repeats of one unclosed opener; the fit should be linear. Freed memory
// stays with the process, so large inputs measure the readers rather than the kernel handing out
// fresh pages on every run.
void pathological(benchmark::State& state, std::string_view piece) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text.append(piece);
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseBlocks(text));
        benchmark::DoNotOptimize(TWRichInline::makeContent(text));
        benchmark::DoNotOptimize(markdownAttributedString(text));
        benchmark::DoNotOptimize(TWMathToken::tokenize(text));
        benchmark::DoNotOptimize(highlightCode(text, std::string("c")));
        benchmark::DoNotOptimize(markdownImageLinks(text));
    }
    state.SetComplexityN(state.range(0));
}

#define PATHOLOGICAL(name, piece)                                                                            \
    void BM_Repeats_##name(benchmark::State& state) {                                                        \
        pathological(state, piece);                                                                          \
    }                                                                                                        \
    BENCHMARK(BM_Repeats_##name)                                                                             \
        ->RangeMultiplier(2)                                                                                 \
        ->Range(1 << 12, 1 << 17)                                                                            \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Complexity()

PATHOLOGICAL(ParenMath, "\\(");
PATHOLOGICAL(Fraction, "\\frac{");
PATHOLOGICAL(Brace, "{");
PATHOLOGICAL(ImageOpener, "![");
PATHOLOGICAL(BlockComment, "/*");
PATHOLOGICAL(Bracket, "[");
PATHOLOGICAL(Stars, "**");

} // namespace
