#include "Engine/Demo/DemoSeed.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Support/Files.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using DemoShowcase::ContentPack;

DemoSeed demoSeedOf(std::string_view blueprintId) {
    for (const DemoShowcase::SessionBlueprint& blueprint : DemoShowcase::roster()) {
        if (blueprint.id == blueprintId)
            return DemoSeed::of(blueprint);
    }
    // ADD_FAILURE marks the test failed but does not stop it, so a default seed is returned and
    // the caller runs on. The ASSERT macros cannot be used here because they need a function
    // returning void.
    ADD_FAILURE() << "no blueprint " << blueprintId;
    return {};
}

std::vector<std::string> demoCardTitles(const SessionSnapshot& snapshot) {
    std::vector<std::string> titles;
    for (const Scrollback::Card& card : snapshot.scrollback)
        titles.push_back(card->title);
    return titles;
}

// Taken from the pack itself, so rewording a scripted card does not break these tests; a card
// lost, added or out of order does.
std::vector<std::string> demoPackTitles(ContentPack pack) {
    std::vector<std::string> titles;
    for (const ScrollbackEntry& entry : DemoShowcase::scrollback(pack))
        titles.push_back(entry.title);
    return titles;
}

const std::vector<TodoItem> demoOwnTodos{{"mine", "Keep me", TodoStatus::pending}};

TEST(DemoSession, EachBlueprintSeedsItsSessionAsTheRosterDescribes) {
    const struct {
        std::string blueprint;
        AgentRuntimeState state;
        std::string activity;
        bool activated;
        // The todo ids the session ends with; it held demoOwnTodos before.
        std::vector<std::string> todoIds;
        // Covers two things that must agree here: a plan waiting for approval and plan mode being
        // on.
        bool plan;
    } cases[]{
        {"format",
         AgentRuntimeState::completed,
         "Formatting showcase ready",
         true,
         {"t1", "t2", "t3", "t4"},
         false},
        {"plan",
         AgentRuntimeState::needsInput,
         "Waiting on plan approval",
         true,
         {"t1", "t2", "t3", "t4"},
         true},
        {"agents",
         AgentRuntimeState::working,
         "3 subagents \u00b7 explore + plan",
         true,
         {"s1", "s2", "s3"},
         false},
        {"tools",
         AgentRuntimeState::working,
         "Calling search_replace\u2026",
         true,
         {"w1", "w2", "w3"},
         false},
        {"ship", AgentRuntimeState::idle, "Ready for next prompt", true, {"t1", "t2", "t3", "t4"}, false},
        {"guide", AgentRuntimeState::completed, "Tour complete", true, {"mine"}, false},
        // Seeded "Archived"; shown as any session that is only viewed.
        {"archive", AgentRuntimeState::inactive, "Viewing history", false, {"mine"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blueprint);
        SessionHome home;
        home.services.sessionCache().bootstrap();
        const SessionSummary summary = home.newSession("zori-4");
        const auto historyFile = home.sessionFile(summary, "chat_history.jsonl");
        auto actor = home.actor(summary);
        actor->markViewingHistory(false);
        home.services.tools().todoStores()->store(summary.info.id)->write(demoOwnTodos, false);
        actor->refreshTodosCache();
        // Shows that seeding replaces cards instead of adding to them: if this one survived, "Old"
        // would turn up in the title comparison below.
        actor->appendNoteCard("Old", "replaced by the scripted cards");
        const DemoSeed seed = demoSeedOf(c.blueprint);

        actor->seedDemoSession(seed);

        const auto snapshot = actor->snapshot();
        EXPECT_EQ(snapshot->model, "demo-guide");
        EXPECT_EQ(snapshot->summary.currentModelId, "demo-guide");
        EXPECT_EQ(snapshot->summary.sessionSummary, seed.title);
        EXPECT_EQ(snapshot->summary.generatedTitle, seed.title);
        EXPECT_EQ(snapshot->summary.pinned, seed.pinned);
        EXPECT_EQ(snapshot->summary.archived, seed.archived);
        EXPECT_EQ(snapshot->summary.numMessages, 8);
        EXPECT_EQ(snapshot->summary.numChatMessages, 6);
        // An exact match, which relies on the clock standing still between seeding and this check.
        EXPECT_EQ(snapshot->summary.lastActiveAt, home.clock->now());
        EXPECT_EQ(snapshot->state, c.state);
        EXPECT_EQ(snapshot->activityLine, c.activity);
        EXPECT_EQ(actor->isActivated(), c.activated);
        EXPECT_EQ(snapshot->contextTokensEstimate, seed.contextTokens);
        EXPECT_EQ(demoCardTitles(*snapshot), demoPackTitles(seed.pack));
        std::vector<std::string> todoIds;
        for (const TodoItem& item : snapshot->todos)
            todoIds.push_back(item.id);
        EXPECT_EQ(todoIds, c.todoIds);
        EXPECT_EQ(snapshot->pendingPlanApproval.has_value(), c.plan);
        EXPECT_EQ(snapshot->planModeActive, c.plan);

        const std::vector<ConversationMessage> messages = actor->messages();
        // The element is read next, so a wrong count has to stop here. That ends the whole test,
        // and the remaining blueprints are not run.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].role, MessageRole::system);
        EXPECT_TRUE(messages[0].isSynthetic);
        EXPECT_EQ(messages[0].content, "You are the Kestrune demo guide. Replies are always scripted demo "
                                       "text. Workspace for this demo: " +
                                           home.workspace);

        // The summary is on disk, the cards in the cache, and the chat history untouched.
        const auto stored = home.services.sessions().findSummary(summary.info.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->sessionSummary, seed.title);
        EXPECT_EQ(stored->currentModelId, "demo-guide");
        // The lookup takes the history file's modification time, read here after seeding.
        const auto cached = home.services.sessionCache().cachedSession(
            summary.info.id,
            SessionDiskMeta::historyMTime(home.services.paths(), summary.info.id, summary.info.cwd));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->scrollback.size(), snapshot->scrollback.size());
        // A missing file and an empty one both pass: either way the demo's system message was not
        // written to disk.
        EXPECT_EQ(readFileIfExists(historyFile).value_or(""), "");
    }
}

TEST(DemoSession, ThePlanReviewSessionParksTheDemoPlanAtRevisionOne) {
    SessionHome home;
    auto actor = home.activated(home.newSession());
    actor->seedDemoSession(demoSeedOf("plan"));
    const auto approval = actor->snapshot()->pendingPlanApproval;
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->revision, 1u);
    EXPECT_TRUE(approval->hasPlan);
    EXPECT_EQ(approval->createdAt, home.clock->now());
    // size() counts bytes, not characters; an em dash, for example, counts as three.
    EXPECT_EQ(approval->content.size(), 644u) << "bytes in UTF-8";
    EXPECT_TRUE(approval->content.starts_with("# Own-server backbone (demo plan)\n\n## Goal\n"));
    EXPECT_TRUE(
        approval->content.ends_with("---\n*Demo plan \u2014 Accept & implement is scripted offline.*"));
    // The two spaces before the line end are a Markdown hard break, which trimming the plan's
    // lines would lose.
    EXPECT_NE(approval->content.find("Router + dual CTA auth + Settings  \n"), std::string::npos);

    // Seeding again: a new approval; another pack drops it but stays in plan mode.
    actor->seedDemoSession(demoSeedOf("plan"));
    const auto again = actor->snapshot()->pendingPlanApproval;
    ASSERT_TRUE(again);
    // The revision is 1 both times, so only the id tells the new approval from the old one.
    EXPECT_NE(again->id, approval->id);
    EXPECT_EQ(again->revision, 1u);
    actor->seedDemoSession(demoSeedOf("ship"));
    EXPECT_FALSE(actor->snapshot()->pendingPlanApproval);
    EXPECT_TRUE(actor->snapshot()->planModeActive);
}

TEST(DemoSession, SeedingKeepsLargerCountsAndAConversationItAlreadyHas) {
    SessionHome home;
    SessionSummary summary = home.newSession();
    summary.numMessages = 20;
    summary.numChatMessages = 3;
    // Written before the actor is activated, so that the conversation is already there when the
    // seed arrives.
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"),
                        Json{{"type", "system"}, {"content", "You are Zori."}}.dump() + "\n" +
                            Json{{"type", "user"}, {"content", "hello"}}.dump() + "\n");
    auto actor = home.activated(summary);
    actor->seedDemoSession(demoSeedOf("ship"));
    const auto snapshot = actor->snapshot();
    // Each count ends as the larger of its own value and the seed's: 20 against 8 stays 20, and 3
    // against 6 becomes 6.
    EXPECT_EQ(snapshot->summary.numMessages, 20);
    EXPECT_EQ(snapshot->summary.numChatMessages, 6);
    const auto messages = actor->messages();
    // No demo system message is added to a conversation that already has messages.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].content, "You are Zori.");
}

TEST(DemoSession, ScriptedCardsSurviveTheHistoryLoadedBehindACachedScrollback) {
    SessionHome home;
    home.services.sessionCache().bootstrap();
    const SessionSummary summary = home.newSession();
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"),
                        Json{{"type", "system"}, {"content", "You are Zori."}}.dump() + "\n" +
                            Json{{"type", "user"}, {"content", "hello"}}.dump() + "\n" +
                            Json{{"type", "assistant"}, {"content", "hi"}}.dump() + "\n");
    // This opening only prepares the cache for the second one, so its actor is not kept, and its
    // queued work is run before the session is opened again.
    home.activated(summary);
    home.followUps->runPending();

    // Opened again from the cache: the chat history is loaded behind the cards as follow-up work.
    auto actor = home.activated(summary);
    // The order is the point: the cards are seeded while the history load is still queued, and the
    // load then runs over them. Running the queue first would not exercise the clash.
    actor->seedDemoSession(demoSeedOf("guide"));
    home.followUps->runPending();
    EXPECT_EQ(demoCardTitles(*actor->snapshot()), demoPackTitles(ContentPack::featureGuide));
}

TEST(DemoSession, AShowcaseOpenedInDemoModeIsSeededOnceThenOnlyRefreshed) {
    SessionHome home;
    auto actor = home.activated(home.newSession());
    actor->seedShowcaseSession(demoSeedOf("format"));
    EXPECT_TRUE(actor->snapshot()->scrollback.empty()) << "demo mode is off: nothing changes";
    EXPECT_EQ(actor->snapshot()->summary.sessionSummary, std::nullopt);

    DemoModeStore(home.defaults).setActive(true);
    actor->seedShowcaseSession(demoSeedOf("format"));
    // Ids are kept, not titles, because cards built again from the same pack would have the same
    // titles.
    const std::vector<std::string> seededIds = cardIds(*actor->snapshot());
    // Guards the later comparison, which two empty lists would also pass.
    EXPECT_EQ(seededIds.size(), demoPackTitles(ContentPack::formatting).size());

    // Opened again: the cards, the title, the pin and the state stay as they are (the user may have
    // renamed it or run a turn in it); only the estimate goes up.
    actor->rename("Mine");
    // A different pack with a lower estimate and the archived flag set, so that applying any of
    // these would show in the checks below.
    DemoSeed smaller = demoSeedOf("ship");
    smaller.contextTokens = 100;
    smaller.archived = true;
    actor->seedShowcaseSession(smaller);
    auto snapshot = actor->snapshot();
    EXPECT_EQ(cardIds(*snapshot), seededIds);
    // The estimate is the larger of the two: 100 does not lower 42800, while the 91400 of "agents"
    // below raises it.
    EXPECT_EQ(snapshot->contextTokensEstimate, 42800);
    EXPECT_EQ(snapshot->summary.shortTitle(), "Mine");
    EXPECT_TRUE(snapshot->summary.pinned);
    EXPECT_FALSE(snapshot->summary.archived);
    EXPECT_TRUE(actor->isActivated());
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Formatting showcase ready");
    actor->seedShowcaseSession(demoSeedOf("agents"));
    EXPECT_EQ(actor->snapshot()->contextTokensEstimate, 91400);
    // The "agents" blueprint seeds a working state, so completed shows that only its estimate was
    // taken.
    EXPECT_EQ(actor->snapshot()->state, AgentRuntimeState::completed);
}

TEST(DemoSession, BackdatingMovesTheLastActivityIntoThePastAndSavesIt) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    actor->seedDemoSession(demoSeedOf("archive"));
    // The argument is in minutes: 5760 / 60 / 24 = 4 days.
    actor->backdateActivity(5760);
    const Date fourDaysAgo = home.clock->now() - std::chrono::days(4);
    EXPECT_EQ(actor->snapshot()->summary.lastActiveAt, fourDaysAgo);
    EXPECT_EQ(actor->snapshot()->summary.updatedAt, fourDaysAgo);
    // Read back through the store, since the snapshot alone would not show that the new date was
    // saved.
    const auto stored = home.services.sessions().findSummary(summary.info.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lastActiveAt, fourDaysAgo);

    // Half a minute, so fractions count. The time is taken back from now and not from the date set
    // before, which would give four days and 30 seconds.
    actor->backdateActivity(0.5);
    EXPECT_EQ(actor->snapshot()->summary.lastActiveAt, home.clock->now() - 30s);
}

} // namespace
