// Laying out answers too long to show whole, as the window does on its GUI thread and workers: the
// card's shown start (`bodyStart`), its blocks parsed, and each prose block filled into a text
// document and laid out at a card's width, breaking anywhere where a run has no word boundary.
//   one 2 MB line without a break, and a 30 MB answer of short lines (the card's whole work);
//   the anchor: one unbroken line laid out as one text at word boundaries, as before, at 20 KB and
//   200 KB (it grows with the square of the length: a 2 MB line would take a hundred times 200 KB's).
#include "RichText/BlockParser.hpp"
#include "RichText/RichInline.hpp"
#include "ScrollbackDisplay/CardBodyStart.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"
#include "support/StoredSession.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextOption>

#include <benchmark/benchmark.h>

using namespace kestrune;

namespace {

constexpr double cardWidth = 700;

// One prose block as `ProseText` fills and its text lays it out; the laid-out height.
double layOut(const std::string& prose, bool breakAnywhereWhenUnbroken) {
    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    document.setDefaultFont(font);
    document.setTextWidth(cardWidth);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(breakAnywhereWhenUnbroken && holdsUnbrokenRun(prose)
                           ? QTextOption::WrapAnywhere
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    fillProse(document, TWRichInline::makeContent(prose).attributed, {}, ProseStyle{});
    return document.documentLayout()->documentSize().height();
}

// A card's text: its shown start, parsed, every prose block laid out.
void layOutCard(benchmark::State& state, const std::string& body) {
    double height = 0;
    for (auto _ : state) {
        const BodyStart start = bodyStart(body);
        height = 0;
        for (const TWMarkdownText::MDBlock& block : TWMarkdownText::parseBlocks(start.text))
            if (const auto* paragraph = std::get_if<TWMarkdownText::Paragraph>(&block))
                height += layOut(paragraph->text, true);
        benchmark::DoNotOptimize(height);
    }
    state.counters["height_px"] = height;
    state.counters["body_MB"] = double(body.size()) / 1e6;
}

void BM_CardOfOneUnbrokenLine2MB(benchmark::State& state) {
    static const std::string line = testkit::unbrokenLine(2'000'000);
    layOutCard(state, line);
}
BENCHMARK(BM_CardOfOneUnbrokenLine2MB)->Unit(benchmark::kMillisecond);

void BM_CardOfAnAnswer30MB(benchmark::State& state) {
    static const std::string answer = testkit::answerOfLines(30'000'000);
    layOutCard(state, answer);
}
BENCHMARK(BM_CardOfAnAnswer30MB)->Unit(benchmark::kMillisecond);

// The anchor: an unbroken line laid out whole at word boundaries, and the same line broken anywhere.
void BM_UnbrokenLineAsOneText(benchmark::State& state) {
    const std::string line = testkit::unbrokenLine(std::size_t(state.range(0)));
    const bool anywhere = state.range(1) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(layOut(line, anywhere));
}
BENCHMARK(BM_UnbrokenLineAsOneText)
    ->ArgNames({"bytes", "anywhere"})
    ->Args({20'000, 0})
    ->Args({20'000, 1})
    ->Args({200'000, 0})
    ->Args({200'000, 1})
    ->Args({2'000'000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
