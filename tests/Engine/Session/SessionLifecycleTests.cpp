/*
 * Follows a session from its creation through activation, history loading, compaction and
 * background saves, using real files in a test home. Activation takes settings from the summary,
 * the configuration and the stores, and shows cached cards at once when there are any; loading the
 * history behind them, compacting and saving the summary are follow-ups that wait until the test
 * runs the queue. Running that queue earlier or later is how the tests create their orderings,
 * such as a turn that begins before the history is loaded. Many of them write chat_history.jsonl
 * by hand before the actor is activated, since that is when it is read.
 */
#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/UnfinishedToolRound.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Support/Files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Dumping through Json escapes quotes and line breaks in the content, so an entry stays on one
// line, as the file format needs.
std::string historyLine(std::string_view type, const std::string& content) {
    return Json{{"type", type}, {"content", content}}.dump() + "\n";
}

// A chat history of a system line and `turns` prompts with answers of `answerLength` characters.
std::string historyText(int turns, std::size_t answerLength) {
    // The result has 1 + 2 × turns lines: 2 turns give 5 messages, 3 give 7 and 40 give 81. The
    // tests below rely on these counts.
    std::string text = historyLine("system", "You are Zori.");
    for (int i = 0; i < turns; ++i) {
        text += historyLine("user", "question " + std::to_string(i));
        // Neighbouring answers use different letters, starting again at 'a' after 26 turns, so
        // they can be told apart.
        text += historyLine("assistant", std::string(answerLength, static_cast<char>('a' + i % 26)));
    }
    return text;
}

std::string readFile(const fs::path& path) {
    // A marker in place of an empty string keeps a missing file from comparing equal to an empty
    // one.
    return readFileIfExists(path).value_or("<missing>");
}

void writeConfig(SessionHome& home, const std::string& toml) {
    // The file alone changes nothing for a running home; the reload makes the new values current,
    // so call this before creating the actor that should see them.
    writeFileAtomically(home.services.paths().configFile(), toml);
    home.services.config().reload();
}

std::vector<std::string> cardIdsOf(SessionActor& actor) {
    return cardIds(*actor.snapshot());
}

TEST(SessionLifecycle, TheModelFollowsDemoModeThenTheOnDeviceProvider) {
    using enum InferenceProviderKind;
    // Demo mode wins over either provider. Without it the on-device provider replaces the
    // summary's model, and zori leaves that model as it was.
    const struct {
        bool demo;
        InferenceProviderKind provider;
        std::string model;
    } cases[]{
        {false, zori, "zori-4"},
        {false, appleIntelligence, "apple-intelligence"},
        {true, appleIntelligence, "demo-guide"},
        {true, zori, "demo-guide"},
    };
    for (const auto& c : cases) {
        SessionHome home;
        // Set before the actor is created, because the model is checked below without activating
        // the session.
        DemoModeStore(home.defaults).setActive(c.demo);
        auto actor = home.actor(home.newSession("zori-4"), c.provider);
        const auto snapshot = actor->snapshot();
        EXPECT_EQ(snapshot->model, c.model) << c.demo << rawValue(c.provider);
        EXPECT_EQ(snapshot->summary.currentModelId, c.model) << c.demo << rawValue(c.provider);
    }

    SessionHome home;
    auto actor = home.actor(home.newSession("zori-4"));
    actor->setInferenceProvider(appleIntelligence);
    EXPECT_EQ(actor->cachedSnapshot()->model, "apple-intelligence") << "published";
    // Going back does not restore "zori-4": the provider change overwrote the model and kept no
    // earlier value.
    actor->setInferenceProvider(zori);
    EXPECT_EQ(actor->cachedSnapshot()->model, "apple-intelligence") << "back on zori the model stays";
}

TEST(SessionLifecycle, ActivationTakesItsSettingsFromTheSummaryTheConfigurationAndTheStores) {
    // A stored effort counts if it names a known level. Both a missing value and the unknown
    // "extreme" end up as high, which is also what the actor shows before it is activated.
    const struct {
        std::optional<std::string> stored;
        ReasoningEffort effort;
    } efforts[]{
        {std::nullopt, ReasoningEffort::high},
        {"low", ReasoningEffort::low},
        {"xhigh", ReasoningEffort::xhigh},
        {"extreme", ReasoningEffort::high},
    };
    for (const auto& c : efforts) {
        SessionHome home;
        SessionSummary summary = home.newSession();
        summary.reasoningEffort = c.stored;
        auto actor = home.actor(summary);
        EXPECT_EQ(actor->snapshot()->reasoningEffort, ReasoningEffort::high) << "before activation";
        actor->markViewingHistory(true);
        // The stored effort takes effect here and not in the constructor, even for an actor marked
        // as viewing history.
        actor->activate();
        EXPECT_EQ(actor->snapshot()->reasoningEffort, c.effort) << c.stored.value_or("none");
    }

    SessionHome home;
    writeConfig(home, "[ui]\npermission_mode = \"auto\"\n");
    SessionSummary summary = home.newSession();
    // An empty model id makes activation fall back to the configured default, which is checked to
    // be non-empty so that two empty strings cannot pass as equal.
    summary.currentModelId.clear();
    home.services.planMode()->enter(summary.info.id);
    // What the todo tool wrote for this session.
    const std::shared_ptr<TodoStore> todos = home.services.tools().todoStores()->store(summary.info.id);
    const std::vector<TodoItem> written =
        todos->write({{"t1", "write the tests", TodoStatus::inProgress}}, false);
    auto actor = home.activated(summary);
    const auto snapshot = actor->cachedSnapshot();
    EXPECT_EQ(snapshot->model, home.services.config().config().defaultModel) << "the summary names none";
    EXPECT_FALSE(snapshot->model.empty());
    EXPECT_EQ(snapshot->permissionMode, PermissionMode::auto_);
    EXPECT_EQ(home.gate->currentMode(), PermissionMode::auto_) << "the gate enforces the same mode";
    EXPECT_TRUE(snapshot->planModeActive);
    EXPECT_EQ(snapshot->agentMode, SessionAgentMode::plan);
    EXPECT_EQ(snapshot->todos, written);

    // These changes go to the stores behind the actor's back, so its copies are stale until the
    // two refresh calls. With plan mode off, the agent mode falls back to the one matching the
    // "auto" permission mode.
    home.services.planMode()->exit(summary.info.id);
    todos->write({}, false);
    actor->refreshPlanModeCache();
    actor->refreshTodosCache();
    EXPECT_EQ(actor->snapshot()->agentMode, SessionAgentMode::auto_);
    EXPECT_TRUE(actor->snapshot()->todos.empty());
}

TEST(SessionLifecycle, ASessionOnlyViewedShowsInactiveWhateverItHolds) {
    SessionHome home;
    auto actor = home.actor(home.newSession());
    EXPECT_FALSE(actor->isActivated());
    actor->appendScrollback(card("answer"));
    home.model->reply({SampleEvent::textDelta("working")});
    // Running a pass without activating gives the session a working state underneath, which the
    // snapshot and the dashboard row must both hide.
    ASSERT_TRUE(runPass(*actor, "answer").accum);

    const auto snapshot = actor->snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::inactive);
    EXPECT_EQ(snapshot->activityLine, "Viewing history");
    const DashboardFields row = actor->dashboardFields();
    EXPECT_EQ(row.state, AgentRuntimeState::inactive);
    EXPECT_EQ(row.activityLine, "Viewing history");

    // Changes what is shown, not what is held: the working state set by the earlier pass becomes
    // visible without another event.
    actor->markActivated();
    EXPECT_TRUE(actor->isActivated());
    EXPECT_EQ(actor->snapshot()->state, AgentRuntimeState::working) << "what it holds shows once activated";
    EXPECT_EQ(actor->snapshot()->summary.lastActiveAt, home.clock->now());
}

TEST(SessionLifecycle, AFreshSessionStartsItsConversationWithASystemLine) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);

    const std::vector<ConversationMessage> messages = actor->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].role, MessageRole::system);
    EXPECT_TRUE(messages[0].isSynthetic);
    // The system line describes the machine; this text comes from the test home's setup, so
    // finding it shows that the line was built and not left blank.
    EXPECT_NE(messages[0].content.find("Debian GNU/Linux 12 (bookworm)"), std::string::npos);
    const std::string lines = readFile(home.sessionFile(summary, "chat_history.jsonl"));
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << "one line";
    // Comparing the whole object also shows that the line holds just the type and the content: the
    // synthetic flag is not written to the file.
    EXPECT_EQ(Json::parse(lines), (Json{{"type", "system"}, {"content", messages[0].content}}));

    const auto snapshot = actor->cachedSnapshot();
    EXPECT_TRUE(snapshot->scrollback.empty());
    EXPECT_EQ(snapshot->state, AgentRuntimeState::idle);
    EXPECT_EQ(snapshot->activityLine, "Ready");
    EXPECT_EQ(snapshot->contextTokensEstimate, TokenEstimate::total(messages));
}

TEST(SessionLifecycle, CompactionOnLoadShrinksTheConversationInMemoryAndLeavesTheChatHistoryFileAlone) {
    SessionHome home;
    // Half of the model's context is the limit here, low enough for the 40 long answers below,
    // 320,000 characters in total, to exceed it on load.
    writeConfig(home, "[session]\nauto_compact_threshold_percent = 50\n");
    const SessionSummary summary = home.newSession("zori-custom");
    const fs::path history = home.sessionFile(summary, "chat_history.jsonl");
    writeFileAtomically(history, historyText(40, 8'000));
    const std::string bytes = readFile(history);

    auto actor = home.activated(summary);
    // Taken before the follow-up runs, as the figure that compaction must get below.
    const std::int64_t loaded = actor->cachedSnapshot()->contextTokensEstimate;
    EXPECT_EQ(actor->messages().size(), 81u);
    // One card fewer than messages, as the system line gets none: 81 − 1 = 80.
    EXPECT_EQ(actor->cachedSnapshot()->scrollback.size(), 80u) << "cards rebuilt from the history";
    ASSERT_EQ(home.followUps->runPending(), 1u) << "compaction runs behind the activation";

    const std::vector<ConversationMessage> compacted = actor->messages();
    EXPECT_LT(compacted.size(), 81u);
    // The system line keeps its place and the summary of the dropped messages follows it as a
    // synthetic message, so the conversation still opens with its instructions.
    EXPECT_EQ(compacted[0].role, MessageRole::system);
    EXPECT_TRUE(compacted[1].isSynthetic);
    EXPECT_NE(compacted[1].content.find("<compacted-history>"), std::string::npos);
    const auto snapshot = actor->cachedSnapshot();
    EXPECT_LT(snapshot->contextTokensEstimate, loaded);
    EXPECT_EQ(snapshot->contextTokensEstimate, TokenEstimate::total(compacted));
    EXPECT_EQ(snapshot->scrollback.back()->title, "Auto-compact");
    EXPECT_NE(snapshot->scrollback.back()->body.find("\nReason: session load"), std::string::npos);
    EXPECT_EQ(snapshot->activityLine, "Ready") << "the settled line returns once compaction ends";
    EXPECT_EQ(readFile(history), bytes) << "the chat history file keeps every line";

    // The next activation starts again from the whole file.
    auto again = home.activated(summary);
    // All 81 messages are back, because compaction shortened the list in memory and did not touch
    // the file they are read from.
    EXPECT_EQ(again->messages().size(), 81u);
}

TEST(SessionLifecycle, CallsTheProgramStoppedInAreAnsweredOnceWhenTheConversationLoads) {
    // What a kill between a tool's effect and its result line leaves: a reply with two calls and the
    // result of only the first.
    const Json calls = Json::array({
        {{"id", "call-edit"},
         {"type", "function"},
         {"function", {{"name", "search_replace"}, {"arguments", "{\"file_path\":\"a.txt\"}"}}}},
        {{"id", "call-read"},
         {"type", "function"},
         {"function", {{"name", "read_file"}, {"arguments", "{\"file_path\":\"b.txt\"}"}}}},
    });
    // Call-edit has its result and call-read has none, so exactly one answer has to be added on
    // load.
    const std::string crashed = historyLine("system", "You are Zori.") + historyLine("user", "edit a.txt") +
                                Json{{"type", "assistant"}, {"content", ""}, {"tool_calls", calls}}.dump() +
                                "\n" +
                                Json{{"type", "function_call_output"},
                                     {"call_id", "call-edit"},
                                     {"name", "search_replace"},
                                     {"output", "Updated a.txt (1 replacement)"}}
                                    .dump() +
                                "\n";
    // The line the load must append. Its time is the virtual clock's start, since this test never
    // advances the clock, and it is marked as an error so the call does not look completed.
    const Json answer{{"type", "function_call_output"},
                      {"call_id", "call-read"},
                      {"name", "read_file"},
                      {"output", UnfinishedToolRound::interruptedOutput},
                      {"is_error", true},
                      {"at", formatIsoDate(VirtualClock::defaultStart)}};
    // History is read on two paths, by activation or by ensureHistory without it, and both must
    // repair the round in the same way.
    for (const bool activate : {true, false}) {
        SCOPED_TRACE(activate ? "loaded on activation" : "loaded for a prompt");
        SessionHome home;
        const SessionSummary summary = home.newSession();
        const fs::path history = home.sessionFile(summary, "chat_history.jsonl");
        writeFileAtomically(history, crashed);

        auto actor = activate ? home.activated(summary) : home.actor(summary);
        if (!activate)
            actor->ensureHistory();
        const std::vector<ConversationMessage> messages = actor->messages();
        EXPECT_EQ(unpairedToolMessages(messages), std::vector<std::string>{});
        // System line, prompt, reply with two calls, the stored result and the added one.
        ASSERT_EQ(messages.size(), 5u);
        EXPECT_EQ(messages.back().toolCallId, "call-read");
        EXPECT_EQ(messages.back().content, UnfinishedToolRound::interruptedOutput);
        // Compares the full bytes, so rewriting or reordering the earlier lines would fail as well
        // as a missing answer.
        EXPECT_EQ(readFile(history), crashed + answer.dump() + "\n")
            << "answered in the file, after the rest";

        // The next load finds every call answered and adds nothing.
        auto again = home.activated(summary);
        EXPECT_EQ(again->messages().size(), 5u);
        EXPECT_EQ(readFile(history), crashed + answer.dump() + "\n");
        home.followUps->runPending();
    }
}

TEST(SessionLifecycle, CompactingWithinTheTargetChangesOnlyTheEstimateUnlessForced) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"), historyText(2, 100));
    auto actor = home.activated(summary);
    // Finishes the work queued by activation first, so that it cannot alter the messages or cards
    // between the copies taken here and the checks below.
    home.followUps->runPending();
    const std::vector<ConversationMessage> before = actor->messages();
    const std::size_t cards = actor->snapshot()->scrollback.size();

    // Five short messages are far below the target. Neither this request nor the user's own one
    // shortens them, and neither adds an "Auto-compact" card.
    actor->compactNow(CompactionRequest::preSample());
    EXPECT_EQ(actor->snapshot()->activityLine, "Ready");
    actor->compactNow(CompactionRequest::userCompact("keep it"));
    EXPECT_EQ(actor->messages(), before) << "within budget";
    EXPECT_EQ(actor->snapshot()->scrollback.size(), cards) << "no card";
    EXPECT_EQ(actor->snapshot()->activityLine, "Ready") << "an idle session keeps its settled line";
}

TEST(SessionLifecycle, ACachedScrollbackShowsAtOnceAndTheHistoryIsLoadedBehindIt) {
    SessionHome home;
    // Done before the first activation, so that the cards it builds can be stored for the second
    // one.
    home.services.sessionCache().bootstrap();
    const SessionSummary summary = home.newSession();
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"), historyText(3, 100));
    std::vector<std::string> cachedIds;
    std::int64_t estimate = 0;
    {
        // Exists to fill the cache and to record the ids and the estimate. It is released at the
        // end of the block, so the actor below cannot share its memory.
        auto first = home.activated(summary);
        home.followUps->runPending();
        cachedIds = cardIdsOf(*first);
        estimate = first->cachedSnapshot()->contextTokensEstimate;
    }

    auto actor = home.activated(summary);
    EXPECT_EQ(cardIds(*actor->cachedSnapshot()), cachedIds) << "the cached cards, as they were";
    EXPECT_EQ(actor->cachedSnapshot()->contextTokensEstimate, estimate);
    // Cards on screen do not mean that the conversation is loaded: until the follow-up has run,
    // code that needs the messages must load them first, as a turn does with ensureHistory.
    EXPECT_TRUE(actor->messages().empty()) << "not loaded yet";
    EXPECT_EQ(home.followUps->runPending(), 1u);
    EXPECT_EQ(actor->messages().size(), 7u);
    // Card ids have to come out the same when rebuilt from the history; otherwise the cards
    // already shown would be swapped for strangers.
    EXPECT_EQ(cardIdsOf(*actor), cachedIds) << "rebuilt from the chat history, the same cards as shown";
}

TEST(SessionLifecycle, ATurnThatStartsBeforeTheHistoryIsLoadedKeepsTheCachedCardsAndLoadsItself) {
    SessionHome home;
    home.services.sessionCache().bootstrap();
    const SessionSummary summary = home.newSession();
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"), historyText(3, 100));
    // The returned actor is not kept; this activation serves to leave cached cards for the next
    // one.
    home.activated(summary);
    home.followUps->runPending();

    auto actor = home.activated(summary);
    const std::vector<std::string> cachedIds = cardIdsOf(*actor);
    // Shared ownership, copied into the turn's body, keeps both signals alive for as long as the
    // body may use them.
    auto release = std::make_shared<OneShot<bool>>();
    auto ended = std::make_shared<OneShot<bool>>();
    // A raw pointer is captured so that the body does not own its own actor. The test keeps the
    // actor alive and waits for the body to end.
    actor->startTurnTask([release, ended, actor = actor.get()](const TurnTicket& ticket) {
        release->wait();
        actor->ensureHistory();
        // Finishing comes before the signal, so once the test wakes up, isRunning is sure to be
        // false.
        actor->finishTurnTask(ticket);
        ended->resume(true);
    });
    EXPECT_TRUE(actor->snapshot()->isRunning);
    // The queued load runs while the turn is held at its first line. It must leave the
    // conversation alone, because the turn now loads the history itself.
    home.followUps->runPending();
    EXPECT_TRUE(actor->messages().empty()) << "the load stood back for the turn";
    release->resume(true);
    ASSERT_TRUE(ended->waitFor(realTimeout));
    EXPECT_EQ(actor->messages().size(), 7u);
    // The turn loads the messages without rebuilding the scrollback, so cards do not change under
    // a running turn.
    EXPECT_EQ(cardIdsOf(*actor), cachedIds) << "the cards the turn began with stay";
    EXPECT_FALSE(actor->snapshot()->isRunning);
}

TEST(SessionLifecycle, FailedHistoryAndSummaryWritesKeepTheValueInMemoryAndLogOneLine) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    // Directories where the files should be: no write succeeds, not even as root.
    fs::remove(home.sessionFile(summary, "chat_history.jsonl"));
    // The old file has to be removed first, as a directory cannot be created over an existing
    // file.
    fs::create_directory(home.sessionFile(summary, "chat_history.jsonl"));

    ::testing::internal::CaptureStderr();
    // Activation writes the system line of a fresh conversation, so the failing write happens
    // inside this call and its log is captured around it.
    auto actor = home.activated(summary);
    const std::string historyLog = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(actor->messages().size(), 1u) << "the conversation goes on in memory";
    EXPECT_EQ(std::count(historyLog.begin(), historyLog.end(), '\n'), 1);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test: the rest of the line, with the system's error text, is left open.
    EXPECT_EQ(historyLog.rfind("[Kestrune:session:error] chat history line of session " + summary.info.id, 0),
              0u)
        << historyLog;

    // The summary is blocked after activation, so that each captured log holds the failure of one
    // file.
    fs::remove(home.sessionFile(summary, "summary.json"));
    fs::create_directory(home.sessionFile(summary, "summary.json"));
    ::testing::internal::CaptureStderr();
    actor->saveSummaryInBackground();
    home.followUps->runPending();
    const std::string summaryLog = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(summaryLog.begin(), summaryLog.end(), '\n'), 1);
    EXPECT_EQ(summaryLog.rfind("[Kestrune:session:error] summary of session " + summary.info.id, 0), 0u)
        << summaryLog;
    EXPECT_EQ(actor->snapshot()->summary.info.id, summary.info.id);
}

TEST(SessionLifecycle, TheBackgroundSummarySaveWritesTheSummaryAsItStandsWhenItRuns) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    // Queued before the changes below: a save that copied the summary now would write the old
    // activity time.
    actor->saveSummaryInBackground();
    home.clock->advance(1h);
    actor->markViewingHistory(false);
    // Stamps lastActiveAt with the clock's new time, one hour on, which is the value the stored
    // file must hold.
    actor->markActivated();
    home.followUps->runPending();
    const auto saved = home.services.sessions().loadSummary(summary.info.id, summary.info.cwd);
    EXPECT_EQ(saved.lastActiveAt, home.clock->now());
}

TEST(SessionLifecycle, FollowUpsOfAGoneSessionDoNothing) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"), historyText(2, 100));
    // Read before the actor exists, so it is the state that no later save may change.
    const std::string stored = readFile(home.sessionFile(summary, "summary.json"));
    {
        auto actor = home.activated(summary);
        // Changed in memory: a save that ran would change the file.
        actor->markViewingHistory(false);
        actor->markActivated();
        actor->saveSummaryInBackground();
    }
    // Two follow-ups were queued, one by activation and one by the save. Both still run after the
    // actor is gone, find no session to work on and leave the file as it was.
    EXPECT_EQ(home.followUps->runPending(), 2u);
    EXPECT_EQ(readFile(home.sessionFile(summary, "summary.json")), stored);
}

} // namespace
