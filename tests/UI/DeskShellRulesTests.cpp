// The desk's reactions to each new snapshot and selection: the turn-complete banner (raised for a
// completed prompt only, hidden on a switch, every raise with its own timer) and the composer's focus.
#include "UI/Session/Desk/DeskShellRules.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

DeskWatch session(std::string id, std::int64_t epoch = 0, bool idle = false) {
    DeskWatch watch;
    watch.sessionId = id;
    watch.selectedSessionId = std::move(id);
    watch.isRunning = false;
    watch.turnEpoch = epoch;
    watch.isIdle = idle;
    return watch;
}

} // namespace

TEST(DeskShellRules, TheDeskFocusesTheComposerWhenShownUnlessANewSessionIsAwaited) {
    DeskShellRules rules;
    EXPECT_TRUE(rules.shown(session("a")).focusComposer);
    DeskWatch awaiting;
    awaiting.selectedSessionId = "new";
    awaiting.isAwaitingNewSession = true;
    DeskShellRules waiting;
    EXPECT_FALSE(waiting.shown(awaiting).focusComposer);
    // The wait ends when the new session's snapshot arrives.
    DeskWatch arrived = session("n");
    EXPECT_TRUE(waiting.observe(arrived).focusComposer);
    EXPECT_FALSE(DeskShellRules().shown(DeskWatch{}).focusComposer);
}

TEST(DeskShellRules, ANewEpochOfACompletedTurnRaisesTheBannerOnce) {
    struct Case {
        const char* name;
        std::int64_t epoch;
        bool idle;
        bool raised;
    };
    const Case cases[] = {
        {"completed turn", 1, false, true},
        {"epoch zero", 0, false, false},
        {"a stop or a rewind leaves the session idle", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskShellRules rules;
        rules.shown(session("a"));
        const DeskEffects effects = rules.observe(session("a", c.epoch, c.idle));
        EXPECT_EQ(rules.banner().shown, c.raised);
        EXPECT_EQ(effects.startBannerTimer, c.raised);
        EXPECT_EQ(rules.banner().lastTurnEpoch, c.epoch);
    }
}

TEST(DeskShellRules, AStopOrRewindEpochIsRecordedSoTheNextCompletedTurnStillRaises) {
    DeskShellRules rules;
    rules.shown(session("a", 3));
    rules.observe(session("a", 4, true));
    EXPECT_FALSE(rules.banner().shown);
    rules.observe(session("a", 5));
    EXPECT_TRUE(rules.banner().shown);
    EXPECT_EQ(rules.banner().lastTurnEpoch, 5);
}

TEST(DeskShellRules, TheBannerSaysWhetherMoreWorkFollows) {
    DeskShellRules rules;
    rules.shown(session("a", 1));
    DeskWatch next = session("a", 2);
    next.isRunning = true;
    next.hasQueuedPrompts = true;
    next.nextQueuedPreview = "then the tests";
    rules.observe(next);
    EXPECT_TRUE(rules.banner().hadQueue);
    EXPECT_EQ(rules.banner().nextPreview, "then the tests");

    // Running again with nothing queued: more work, no preview.
    DeskWatch running = session("a", 3);
    running.isRunning = true;
    rules.observe(running);
    EXPECT_TRUE(rules.banner().hadQueue);
    EXPECT_EQ(rules.banner().nextPreview, std::nullopt);

    rules.observe(session("a", 4));
    EXPECT_FALSE(rules.banner().hadQueue);
}

TEST(DeskShellRules, TheFirstTimerToEndHidesTheBannerAlsoOneRaisedAgain) {
    DeskShellRules rules;
    rules.shown(session("a"));
    EXPECT_TRUE(rules.observe(session("a", 1)).startBannerTimer);
    EXPECT_TRUE(rules.observe(session("a", 2)).startBannerTimer);
    rules.bannerTimerEnded();
    EXPECT_FALSE(rules.banner().shown);
    // The same epoch again raises nothing.
    rules.observe(session("a", 2));
    EXPECT_FALSE(rules.banner().shown);
}

TEST(DeskShellRules, ASwitchHidesTheBannerAndRecordsTheNewSessionsEpochWithoutOne) {
    DeskShellRules rules;
    rules.shown(session("a"));
    DeskWatch queued = session("a", 1);
    queued.hasQueuedPrompts = true;
    queued.nextQueuedPreview = "next";
    rules.observe(queued);
    ASSERT_TRUE(rules.banner().shown);

    const DeskEffects effects = rules.observe(session("b", 7));
    EXPECT_EQ(rules.banner(), (TurnCompleteBanner{.shown = false, .lastTurnEpoch = 7}));
    EXPECT_TRUE(effects.focusComposer);
    EXPECT_FALSE(effects.startBannerTimer);
    // That session's next turn raises it.
    rules.observe(session("b", 8));
    EXPECT_TRUE(rules.banner().shown);
    // Back to the first session: its older epoch is recorded, no banner.
    rules.observe(session("a", 1));
    EXPECT_FALSE(rules.banner().shown);
    EXPECT_EQ(rules.banner().lastTurnEpoch, 1);
}

TEST(DeskShellRules, TheComposerTakesFocusOnSelectionAndSwitchButNotWhileANewSessionIsAwaited) {
    DeskShellRules rules;
    rules.shown(session("a"));
    DeskWatch selected = session("a");
    selected.selectedSessionId = "b";
    EXPECT_TRUE(rules.observe(selected).focusComposer);
    // Nothing selected: no focus.
    DeskWatch none = selected;
    none.selectedSessionId.clear();
    EXPECT_FALSE(rules.observe(none).focusComposer);
    // A new session is being made: the old snapshot goes, the composer waits.
    DeskWatch awaiting;
    awaiting.selectedSessionId = "";
    awaiting.isAwaitingNewSession = true;
    EXPECT_FALSE(rules.observe(awaiting).focusComposer);
    EXPECT_TRUE(rules.observe(session("n")).focusComposer);
    // An unchanged watch asks for nothing.
    EXPECT_EQ(rules.observe(session("n")), DeskEffects{});
}
