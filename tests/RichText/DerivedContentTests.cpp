/*
 * Checks work that is computed on a background executor and delivered on the main one, first with
 * plain integers and then with the block parse. Both executors are manual: a queued job runs only
 * when the test calls runPending, so each test decides the order of events without threads. A
 * result therefore needs two steps, background first and main second. The streaming test adds a
 * virtual clock to give a parse a duration.
 */
#include "Printing.hpp"
#include "RichText/BackgroundBlockParse.hpp"
#include "RichText/BlockParser.hpp"
#include "RichText/DerivedContent.hpp"
#include "Support/Clock.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Job 1 is queued at once, while 2 and 3 only wait and 3 takes the place of 2. After the first
// round through both executors the job for 3 is queued, so a second round delivers 30.
TEST(DerivedContent, OneJobInFlightAndTheNewestWaitingInputRunsNext) {
    ManualExecutor background;
    ManualExecutor main;
    std::vector<int> computed;
    std::vector<std::pair<int, int>> delivered;
    DerivedContent<int, int> derived(
        background, main,
        [&](const int& input) {
            computed.push_back(input);
            return input * 10;
        },
        [&](const int& input, int output) { delivered.emplace_back(input, output); });

    derived.update(1);
    derived.update(2);
    derived.update(3);
    EXPECT_EQ(background.pendingCount(), 1u) << "one job in flight";
    background.runPending();
    EXPECT_TRUE(delivered.empty()) << "results arrive through the main executor";
    main.runPending();
    EXPECT_EQ(delivered, (std::vector<std::pair<int, int>>{{1, 10}}));
    background.runPending();
    main.runPending();
    EXPECT_EQ(computed, (std::vector<int>{1, 3})) << "2 was replaced by 3 while it waited";
    EXPECT_EQ(delivered.back(), (std::pair{3, 30}));
    EXPECT_FALSE(derived.busy());
}

TEST(DerivedContent, ResultsOfADestroyedOwnerAreDropped) {
    ManualExecutor background;
    ManualExecutor main;
    // Declared outside the block below because the delivery callback refers to it, and the count
    // is read after the owner is gone.
    int delivered = 0;
    {
        DerivedContent<int, int> derived(
            background, main, [](const int& input) { return input; }, [&](const int&, int) { ++delivered; });
        derived.update(1);
        // The result is now computed but still waits on the main executor when the owner is
        // destroyed, which is the moment under test.
        background.runPending();
    }
    main.runPending();
    background.runPending();
    EXPECT_EQ(delivered, 0);
}

// An answer arrives every 10 ms while a parse takes 35 ms: a parse that started is never thrown away,
// so blocks keep landing during the stream, each for a text that was current a moment before.
TEST(BackgroundBlockParse, AnAnswerStreamingFasterThanItsParseStillUpdates) {
    VirtualClock clock;
    ManualExecutor background;
    ManualExecutor main;
    std::vector<std::size_t> changes;
    BackgroundBlockParse parse(background, main,
                               [&](std::size_t firstChanged) { changes.push_back(firstChanged); });

    std::string answer;
    for (int i = 0; i < 30; ++i)
        answer +=
            "Paragraph " + std::to_string(i) + " of the answer.\n\n- item " + std::to_string(i) + "\n\n";
    const auto parseTime = 35ms;
    // When the job now queued was first seen; empty while there is none. The executor knows
    // nothing of time, so the test keeps this itself.
    std::optional<std::chrono::steady_clock::time_point> jobStarted;
    std::size_t deliveriesDuringStream = 0;
    std::size_t sent = 0;
    const auto noteStart = [&] {
        if (!jobStarted && background.pendingCount() > 0)
            jobStarted = clock.monotonicNow();
    };
    const auto finishIfDue = [&] {
        if (!jobStarted || clock.monotonicNow() - *jobStarted < parseTime)
            return;
        background.runPending();
        // Cleared before the main executor runs, since the delivery can leave a new job queued
        // that needs a start time of its own.
        jobStarted.reset();
        auto before = parse.parsedSource();
        main.runPending();
        if (parse.parsedSource() != before && sent < answer.size())
            ++deliveriesDuringStream;
        // These assertions leave only the lambda, not the test, when they fail.
        ASSERT_TRUE(parse.parsedSource().has_value());
        // Compared with the text that was parsed, not with the newest text sent, which is already
        // further on.
        ASSERT_EQ(*parse.cachedBlocks(), TWMarkdownText::parseBlocks(*parse.parsedSource()));
        // Stamps the follow-up job at once. The draining loop below never calls noteStart itself,
        // so without this line the last job would never come due and that loop would not end.
        noteStart();
    };
    while (sent < answer.size()) {
        sent = std::min(answer.size(), sent + 20);
        parse.setSource(answer.substr(0, sent));
        noteStart();
        clock.advance(10ms);
        finishIfDue();
    }
    while (parse.parsedSource() != answer) {
        clock.advance(10ms);
        finishIfDue();
    }
    // Rounded up to count a short last piece. The answer is 1180 bytes, so 59 deltas, and the
    // bounds below become at least 13 and fewer than 29 deliveries.
    const std::size_t deltas = (answer.size() + 19) / 20;
    // One parse lands every 40 ms (35 ms rounded up to the 10 ms tick) while a delta comes every 10 ms.
    EXPECT_GE(deliveriesDuringStream, deltas / 4 - 1) << "blocks landed while deltas kept coming";
    EXPECT_LT(deliveriesDuringStream, deltas / 2) << "the stream outpaced the parse";
    EXPECT_FALSE(changes.empty());
    EXPECT_EQ(*parse.cachedBlocks(), TWMarkdownText::parseBlocks(answer));
}

TEST(BackgroundBlockParse, TheSameTextAgainChangesNothing) {
    ManualExecutor background;
    ManualExecutor main;
    int changes = 0;
    BackgroundBlockParse parse(background, main, [&](std::size_t) { ++changes; });
    // The second round gives an equal text, which must not report a change.
    for (int round = 0; round < 2; ++round) {
        parse.setSource("# Title\n\ntext");
        background.runPending();
        main.runPending();
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(parse.cachedBlocks()->size(), 2u);
}

// The parse shares the caller's text instead of copying it: the job, the parser and the parsed
// source read one buffer.
TEST(BackgroundBlockParse, TheParsedSourceIsTheTextGiven) {
    ManualExecutor background;
    ManualExecutor main;
    BackgroundBlockParse parse(background, main, [](std::size_t) {});
    SharedText answer = "| n | state |\n|---|---|\n";
    for (const char* row : {"| 1 | ok |\n", "| 2 | fail |\n"}) {
        answer = answer + row;
        parse.setSource(answer);
        background.runPending();
        main.runPending();
        ASSERT_TRUE(parse.parsedSource().has_value());
        // Equal bytes are not enough here: a copy of the answer would fail this check.
        EXPECT_TRUE(parse.parsedSource()->sharesBufferWith(answer));
        EXPECT_EQ(*parse.cachedBlocks(), TWMarkdownText::parseBlocks(answer));
    }
}

} // namespace
