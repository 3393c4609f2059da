/*
 * Checks how a session's agent mode, permission mode and plan mode move together, by changing them
 * on a session actor and reading the results from the published snapshot, the permission gate, the
 * plan-mode service and the cards. Tests of cards note their number first and compare only those
 * added after. Changes show in the snapshot at once, while file writes wait in the follow-up queue
 * until the test runs it, so written files are read only after runPending(). The last test writes
 * a chat history before it opens its session, to see which line a change of model rewrites.
 */
#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Model/Records/ToolError.hpp"
#include "Support/Files.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view planModeEnteredBody = "Plan mode is active. Explore with read-only tools, write "
                                                 "the full plan to `plan.md` (allowed), then call "
                                                 "`exit_plan_mode` with `plan_content` so the approval sheet "
                                                 "can show it. Coding edits to other files stay "
                                                 "blocked. ⇧Tab cycles modes.";

// The members are built in this order and each needs what comes before it: the summary comes from
// the home, the actor from both. Destruction runs the other way, so the actor's pointer is
// released before the home goes.
struct ModesSession {
    SessionHome home;
    SessionSummary summary = home.newSession();
    std::shared_ptr<SessionActor> actor = home.activated(summary);

    std::vector<Scrollback::Card> cards() { return actor->snapshot()->scrollback; }

    std::vector<std::string> newCards(std::size_t before) { return cardTexts(*actor->snapshot(), before); }

    // Whether the session's gate puts a workspace edit to the user; the question is answered "reject".
    bool gateAsksBeforeAnEdit() {
        // authorize() does not return until its question is answered, so it runs on a thread of
        // its own while this one pumps the main thread and plays the user. A mode that lets the
        // edit through raises no question, and `asked` stays false.
        ToolDefinition edit{.name = "search_replace", .kind = ToolKind::edit};
        std::atomic<bool> finished{false};
        bool asked = false;
        // Declared after the locals it captures by reference, so the join in its destructor comes
        // before they go. Only ToolError is caught; any other exception leaving the thread would
        // end the program.
        std::jthread call([&] {
            try {
                home.gate->authorize(summary.info.id, edit, "{}", "edit");
            } catch (const ToolError&) {
                // Rejected below.
            }
            finished = true;
        });
        EXPECT_TRUE(pumpUntil(*home.mainThread, [&] {
            if (home.services.permissionBroker()->pending()) {
                asked = true;
                testkit::answerShown(*home.services.permissionBroker(), PermissionDecision::reject);
            }
            // Waits for the call to finish, not for the question to appear: a gate that asks
            // nothing would otherwise keep the pump waiting for a question that does not come.
            return finished.load();
        }));
        return asked;
    }
};

std::string modeCard(std::string_view title, std::string_view description) {
    return "Mode: Switched to **" + std::string(title) + "** — " + std::string(description);
}

TEST(Modes, TransitionTable) {
    const std::string planEntered = "Plan mode: " + std::string(planModeEnteredBody);
    // `cards` is the exact list of cards the request adds, so {} means that none may appear. Two
    // rules can be read off the rows: entering plan mode keeps the permission mode, and leaving it
    // for normal sets ask whatever was there, as in the row "plan to normal", which starts from
    // alwaysApprove.
    struct Case {
        std::string name;
        bool planBefore;
        PermissionMode permissionBefore;
        SessionAgentMode requested;
        bool planAfter;
        PermissionMode permissionAfter;
        std::vector<std::string> cards;
    } cases[] = {
        {"normal stays normal",
         false,
         PermissionMode::ask,
         SessionAgentMode::normal,
         false,
         PermissionMode::ask,
         {}},
        {"plan stays plan",
         true,
         PermissionMode::auto_,
         SessionAgentMode::plan,
         true,
         PermissionMode::auto_,
         {}},
        {"normal to plan",
         false,
         PermissionMode::ask,
         SessionAgentMode::plan,
         true,
         PermissionMode::ask,
         {planEntered}},
        {"always-approve to plan keeps the permission mode",
         false,
         PermissionMode::alwaysApprove,
         SessionAgentMode::plan,
         true,
         PermissionMode::alwaysApprove,
         {planEntered}},
        {"plan to normal",
         true,
         PermissionMode::alwaysApprove,
         SessionAgentMode::normal,
         false,
         PermissionMode::ask,
         {modeCard("Normal", "Ask before tools. Full coding allowed.")}},
        {"plan to auto",
         true,
         PermissionMode::ask,
         SessionAgentMode::auto_,
         false,
         PermissionMode::auto_,
         {modeCard("Auto", "Auto-approve low-risk tools; still prompt for sensitive ones.")}},
        {"plan to always-approve",
         true,
         PermissionMode::ask,
         SessionAgentMode::alwaysApprove,
         false,
         PermissionMode::alwaysApprove,
         {modeCard("Always-Approve", "Approve all tools without prompting (YOLO).")}},
        {"normal to auto",
         false,
         PermissionMode::ask,
         SessionAgentMode::auto_,
         false,
         PermissionMode::auto_,
         {modeCard("Auto", "Auto-approve low-risk tools; still prompt for sensitive ones.")}},
        {"auto to normal",
         false,
         PermissionMode::auto_,
         SessionAgentMode::normal,
         false,
         PermissionMode::ask,
         {modeCard("Normal", "Ask before tools. Full coding allowed.")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ModesSession session;
        // Both starting values are set before the cards are counted and the snapshot is taken, so
        // what the setup posts and publishes is not charged to the request under test.
        session.actor->setPermissionMode(test.permissionBefore);
        if (test.planBefore)
            session.actor->setPlanMode(true);
        const std::size_t before = session.cards().size();
        const auto published = session.actor->cachedSnapshot();

        session.actor->setAgentMode(test.requested);

        const auto snapshot = session.actor->cachedSnapshot();
        EXPECT_NE(snapshot, published) << "every request publishes";
        EXPECT_EQ(snapshot->planModeActive, test.planAfter);
        EXPECT_EQ(session.home.services.planMode()->isActive(session.summary.info.id), test.planAfter);
        EXPECT_EQ(snapshot->permissionMode, test.permissionAfter);
        EXPECT_EQ(session.home.gate->currentMode(), test.permissionAfter);
        // Plan wins over the permission mode: with alwaysApprove kept underneath, the snapshot
        // still has to say plan. Without plan the agent mode follows from the permission mode
        // alone.
        EXPECT_EQ(snapshot->agentMode,
                  test.planAfter ? SessionAgentMode::plan : sessionAgentMode(false, test.permissionAfter));
        EXPECT_EQ(session.newCards(before), test.cards);
    }
}

TEST(Modes, AFullCycleVisitsEveryModeOnceAndTheGateAsksAgainAfterAlwaysApprove) {
    ModesSession session;
    ASSERT_TRUE(session.gateAsksBeforeAnEdit());
    const std::size_t before = session.cards().size();

    std::vector<SessionAgentMode> visited;
    // Starts as true so that a cycle that misses always-approve fails the check below instead of
    // passing unasked.
    bool askedInAlwaysApprove = true;
    for (int step = 0; step < 4; ++step) {
        session.actor->cycleAgentMode();
        visited.push_back(session.actor->cachedSnapshot()->agentMode);
        if (visited.back() == SessionAgentMode::alwaysApprove)
            askedInAlwaysApprove = session.gateAsksBeforeAnEdit();
    }

    EXPECT_EQ(visited, (std::vector{SessionAgentMode::plan, SessionAgentMode::auto_,
                                    SessionAgentMode::alwaysApprove, SessionAgentMode::normal}));
    EXPECT_EQ(session.newCards(before),
              (std::vector<std::string>{
                  "Plan mode: " + std::string(planModeEnteredBody),
                  modeCard("Auto", "Auto-approve low-risk tools; still prompt for sensitive ones."),
                  modeCard("Always-Approve", "Approve all tools without prompting (YOLO)."),
                  modeCard("Normal", "Ask before tools. Full coding allowed."),
              }))
        << "leaving plan mode by the cycle adds no plan-mode card";
    EXPECT_FALSE(askedInAlwaysApprove);
    EXPECT_FALSE(session.home.services.planMode()->isActive(session.summary.info.id));
    EXPECT_TRUE(session.gateAsksBeforeAnEdit()) << "back in normal mode the gate asks again";
}

// Four posts give three cards: the second auto repeats the card just before it and is dropped,
// while the fourth is kept because the plan card stands between.
TEST(Modes, AModeCardIsNeverRepeatedBackToBack) {
    ModesSession session;
    const std::size_t before = session.cards().size();
    session.actor->postModeCard(SessionAgentMode::auto_);
    session.actor->postModeCard(SessionAgentMode::auto_);
    session.actor->postModeCard(SessionAgentMode::plan);
    session.actor->postModeCard(SessionAgentMode::auto_);
    const std::string autoCard =
        modeCard("Auto", "Auto-approve low-risk tools; still prompt for sensitive ones.");
    EXPECT_EQ(session.newCards(before),
              (std::vector<std::string>{
                  autoCard,
                  modeCard("Plan", "Explore & write plan.md — no code edits until you exit plan mode."),
                  autoCard,
              }));
}

TEST(Modes, PlanModeSeedsThePlanFileOnceAndNeverOverwritesIt) {
    ModesSession session;
    const fs::path plan =
        sessionPlanFile(session.home.services.paths(), session.home.workspace, session.summary.info.id);
    session.actor->setPlanMode(true);
    EXPECT_FALSE(fs::exists(plan)) << "the file is written behind the card";
    session.home.followUps->runPending();
    EXPECT_EQ(readFileIfExists(plan), std::string(planFileSeed));

    writeFileAtomically(plan, "# Plan\nstep one\n");
    const std::size_t before = session.cards().size();
    session.actor->setPlanMode(true);
    session.home.followUps->runPending();
    EXPECT_TRUE(session.newCards(before).empty());

    session.actor->setPlanMode(false);
    session.actor->setPlanMode(true);
    session.home.followUps->runPending();
    EXPECT_EQ(readFileIfExists(plan), "# Plan\nstep one\n");
    EXPECT_EQ(session.newCards(before),
              (std::vector<std::string>{"Plan mode: Left plan mode. Full coding tools are available again.",
                                        "Plan mode: " + std::string(planModeEnteredBody)}));
}

TEST(Modes, PlanModeStaysOnWhenThePlanFileCannotBeWritten) {
    ModesSession session;
    const fs::path folder =
        session.home.services.paths().sessionDirectory(session.home.workspace, session.summary.info.id);
    fs::remove_all(folder);
    // With a plain file in the folder's place nothing can be created below that path, so writing
    // the plan has to fail. The folder is removed first because a file cannot take the place of a
    // folder with contents.
    writeFileAtomically(folder, "a file where the session folder was");
    session.actor->setPlanMode(true);
    session.home.followUps->runPending();
    // Read after the follow-ups have run, so the failed write has already happened and would have
    // had its chance to switch plan mode off.
    EXPECT_TRUE(session.actor->snapshot()->planModeActive);
    EXPECT_TRUE(session.home.services.planMode()->isActive(session.summary.info.id));
}

TEST(Modes, TheModelRewritesOnlyTheFirstIdentityLineAndModelAndEffortReachTheSummary) {
    SessionHome home;
    SessionSummary summary = home.newSession();
    const std::string identity = SystemPromptBuilder::identityLine("zori-4");
    // Three system messages and a user message, one JSON object per line. Only the second and
    // third begin with the identity line, so the test can tell the first message from the first
    // identity line.
    std::string history;
    for (const std::string& content :
         {std::string("You are Zori."), identity + "\nFirst.", identity + "\nSecond."})
        history += Json{{"type", "system"}, {"content", content}}.dump() + "\n";
    history += Json{{"type", "user"}, {"content", "hello"}}.dump() + "\n";
    // The history has to be on disk before activated() opens the session, which is why this test
    // uses SessionHome and not ModesSession, whose actor opens as the struct is built.
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"), history);
    std::shared_ptr<SessionActor> actor = home.activated(summary);
    home.followUps->runPending();

    actor->setModel("zori-5-fast");
    actor->setEffort(std::nullopt);
    home.followUps->runPending();

    const std::vector<ConversationMessage> messages = actor->messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0].content, "You are Zori.");
    EXPECT_EQ(messages[1].content,
              SystemPromptBuilder::replacingIdentity(identity + "\nFirst.", "zori-5-fast"));
    // Guards the check above: had replacingIdentity() changed nothing, that one would hold without
    // any rewrite.
    EXPECT_NE(messages[1].content, identity + "\nFirst.");
    EXPECT_EQ(messages[2].content, identity + "\nSecond.");
    const auto snapshot = actor->cachedSnapshot();
    EXPECT_EQ(snapshot->model, "zori-5-fast");
    EXPECT_EQ(snapshot->reasoningEffort, ReasoningEffort::high);
    const SessionSummary saved = home.services.sessions().loadSummary(summary.info.id, summary.info.cwd);
    EXPECT_EQ(saved.currentModelId, "zori-5-fast");
    EXPECT_EQ(saved.reasoningEffort, "high") << "no effort counts as high";

    // An effort set before the same model is chosen again has to survive that choice, and the
    // identity line already names that model, so it stays.
    actor->setEffort(ReasoningEffort::xhigh);
    actor->setModel("zori-5-fast");
    home.followUps->runPending();
    EXPECT_EQ(home.services.sessions().loadSummary(summary.info.id, summary.info.cwd).reasoningEffort,
              "xhigh");
    EXPECT_EQ(actor->messages()[1].content, messages[1].content) << "the same model leaves the line as it is";
}

} // namespace
