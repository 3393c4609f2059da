/*
 * Checks the title of a thinking card and the clean-up of its reasoning text. The title comes from
 * the streaming flag and the measured duration, never from the card's age. The clean-up strips
 * thinking tags and leaves the other text alone.
 */
#include "ScrollbackDisplay/ThinkingCardText.hpp"

#include "RichText/ReasoningText.hpp"

#include "ScrollbackDisplay/CardEntries.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

ScrollbackEntry thinking(std::optional<std::int64_t> elapsedMs) {
    ScrollbackEntry entry = testkit::card("th", ScrollbackEntryKind::thinking);
    entry.body = "reasoning";
    entry.elapsedMs = elapsedMs;
    return entry;
}

TEST(ThinkingCard, TitleByMeasuredDuration) {
    // Durations that round to no tenth of a second, or are negative, are left out: 49 ms shows
    // none, 50 ms rounds to 0.1s. Minutes begin at 60'000 ms before rounding, so 59'960 still
    // reads 60.0s. From there fractions are dropped and hours aren't split off: 3'725'999 ms is
    // 3725 s, or 62m 5s.
    const std::pair<std::optional<std::int64_t>, const char*> table[] = {
        {3240, "Thought for 3.2s"},        {49, "Thought"},
        {50, "Thought for 0.1s"},          {125'000, "Thought for 2m 5s"},
        {59'960, "Thought for 60.0s"},     {60'000, "Thought for 1m 0s"},
        {3'725'999, "Thought for 62m 5s"}, {-5, "Thought"},
    };
    for (const auto& [elapsed, title] : table)
        EXPECT_EQ(thinkingTitle(thinking(elapsed)), title) << *elapsed;
}

TEST(ThinkingCard, ACardWithoutAMeasuredDurationSaysThoughtWhateverItsAge) {
    // Cards rebuilt from history carry no duration and the time of the rebuild.
    ScrollbackEntry rebuilt = thinking(std::nullopt);
    rebuilt.createdAt = Date{} + std::chrono::milliseconds(2500);
    EXPECT_EQ(thinkingDurationText(rebuilt), std::nullopt);
    EXPECT_EQ(thinkingTitle(rebuilt), "Thought");
}

TEST(ThinkingCard, StreamingShowsThinkingAndNoDuration) {
    // A duration is set on purpose, to show that streaming hides it.
    ScrollbackEntry entry = thinking(3240);
    entry.isStreaming = true;
    EXPECT_EQ(thinkingTitle(entry), "Thinking…");
    EXPECT_EQ(thinkingDurationText(entry), std::nullopt);
}

TEST(ReasoningText, OnlyTheLowerCaseTagsGo) {
    EXPECT_EQ(reasoningDisplayText("<think>plan the change</think>"), "plan the change");
    EXPECT_EQ(reasoningDisplayText("before <thinking>after"), "before after");
    EXPECT_EQ(reasoningDisplayText("<Think>kept</THINK>"), "<Think>kept</THINK>");
    // The text is gone through once: removing the inner tag joins the outer pieces into a new
    // "<think>", which stays.
    EXPECT_EQ(reasoningDisplayText("<thi<think>nk>x"), "<think>x");
}

} // namespace
} // namespace kestrune
