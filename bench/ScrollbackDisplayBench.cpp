// Folding a full scrollback (the engine keeps 2,000 cards) into display items, against the least any fold
// must do, copying the 2,000 card pointers, and against copying the 2,000 cards themselves. The cards
// follow a busy session: each turn a prompt, folded reasoning, five tool calls and a 2 KB answer.
#include "Engine/Scrollback/Scrollback.hpp"
#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kestrune;

// Taken from the engine's own limit, so the load follows it if the capacity changes. At 2,000
// cards this makes 250 whole turns of eight.
constexpr std::size_t scrollbackCards = Scrollback::capacity;

// Builds card i from its place in an eight-card turn: 0 is the prompt, 1 the reasoning, 2 to 6 the
// tool calls and 7 the answer. The content depends on i alone, so the three benchmarks work on
// equal cards.
ScrollbackEntry turnCard(std::size_t i) {
    ScrollbackEntry entry;
    entry.id = "card-" + std::to_string(i);
    static const char* const tools[] = {"read_file", "grep", "list_dir", "web_fetch", "run_terminal_command"};
    switch (i % 8) {
    case 0:
        entry.kind = ScrollbackEntryKind::user;
        entry.body = "Look at the parser and make the failing test pass, please.";
        break;
    case 1:
        entry.kind = ScrollbackEntryKind::thinking;
        entry.isCollapsed = true;
        entry.body = std::string(600, 'r');
        entry.elapsedMs = 3240;
        break;
    case 7:
        entry.kind = ScrollbackEntryKind::assistant;
        entry.body = std::string(2048, 'a');
        break;
    default:
        entry.kind = ScrollbackEntryKind::tool;
        // Five consecutive indexes give five different remainders, so each turn uses every tool
        // once, in shifting order: cards 2 to 6 start at list_dir, cards 10 to 14 at read_file.
        entry.toolName = tools[i % 5];
        entry.status = "done";
        entry.isCollapsed = true;
        // The separator line sits in an ordinary literal because a raw one would keep its escapes
        // as typed.
        entry.body = R"({"target_file":"/home/me/project/src/parser.cpp"})"
                     "\n\u2014\n" +
                     std::string(1500, 'o');
        break;
    }
    return entry;
}

std::vector<SharedEntry> scrollback() {
    std::vector<SharedEntry> cards;
    for (std::size_t i = 0; i < scrollbackCards; ++i)
        cards.push_back(std::make_shared<const ScrollbackEntry>(turnCard(i)));
    return cards;
}

void BM_BuildDisplayItems(benchmark::State& state) {
    const std::vector<SharedEntry> cards = scrollback();
    for (auto _ : state) {
        std::vector<ScrollbackDisplayItem> items = ScrollbackDisplayItem::build(cards);
        benchmark::DoNotOptimize(items.data());
    }
    // Counts the cards folded, not the items built, so the rate compares directly with the two
    // copy benchmarks.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cards.size()));
}
BENCHMARK(BM_BuildDisplayItems)->Unit(benchmark::kMicrosecond);

void BM_CopyCardPointers(benchmark::State& state) {
    const std::vector<SharedEntry> cards = scrollback();
    for (auto _ : state) {
        std::vector<SharedEntry> copy = cards;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cards.size()));
}
BENCHMARK(BM_CopyCardPointers)->Unit(benchmark::kMicrosecond);

void BM_CopyCards(benchmark::State& state) {
    const std::vector<SharedEntry> cards = scrollback();
    for (auto _ : state) {
        std::vector<ScrollbackEntry> copy;
        // Reserving up front keeps vector regrowth out of the figure, which leaves the copying of
        // the entries and their strings: over 10 KB of body text per turn, about 2.6 MB for 250
        // turns.
        copy.reserve(cards.size());
        for (const SharedEntry& card : cards)
            copy.push_back(*card);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cards.size()));
}
BENCHMARK(BM_CopyCards)->Unit(benchmark::kMicrosecond);

} // namespace
