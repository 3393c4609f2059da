/*
 * Runs single tool calls and short turns against a session, and checks what comes back and what is
 * shown meanwhile. Some tests call the actor directly on the test thread, which works only where
 * no permission question will wait for an answer; the others start the call on another thread or
 * submit a prompt to a scripted model. HeldTool calls stay running until their key is released, so
 * a card or dashboard line can be read in the middle of a call.
 */
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/TurnTestSupport.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Answers "x" repeated by its "size" argument.
class SizedOutputTool : public BuiltInTool {
  public:
    SizedOutputTool() : BuiltInTool(makeDefinition()) {}
    ToolResult run(const std::string& argumentsJSON, const ToolContext&, std::stop_token) const override {
        // Arguments that do not parse, or that have no size, count as 0 and give an empty output.
        const auto size = jsonInteger(parseJson(argumentsJSON).value_or(Json::object()), "size").value_or(0);
        ToolResult result = ToolResult::ok(std::string(static_cast<std::size_t>(size), 'x'));
        // An entry of the tool's own, there to show that cutting the output adds to the metadata
        // and does not replace it.
        result.metadata["kept"] = "yes";
        return result;
    }

  private:
    // Static because it runs to supply the base class's constructor argument, before the object
    // itself exists.
    static ToolDefinition makeDefinition() {
        ToolDefinition definition;
        definition.name = "sized_output";
        // The budget test calls this tool on its own thread, where nobody would answer a
        // permission question.
        definition.isReadOnly = true;
        return definition;
    }
};

// One call on a thread of its own, as a tool round runs it.
std::shared_ptr<OneShot<ToolOutcome>> startCall(SessionActor& actor, ToolCallSpec call) {
    auto outcome = std::make_shared<OneShot<ToolOutcome>>();
    // The call is copied and the outcome shared, but the actor is held by reference and the thread
    // is detached. The caller must keep the actor alive until the call has ended.
    std::thread([&actor, call, outcome] {
        outcome->resume(actor.executeToolCall(call, TurnTicket{}));
    }).detach();
    return outcome;
}

// Waits a limited time. A call that does not end is recorded as a failure and yields an empty
// outcome, because a function that returns a value cannot use the fatal assertions.
ToolOutcome waitForCall(const std::shared_ptr<OneShot<ToolOutcome>>& call) {
    std::optional<ToolOutcome> outcome = call->waitFor(realTimeout);
    if (!outcome) {
        ADD_FAILURE() << "the call did not end";
        return {};
    }
    return *outcome;
}

TEST(ToolCall, MediaToolsUnderAppleIntelligenceAreAnsweredWithoutAskingOrRunning) {
    SessionHome home;
    auto actor = home.actor(home.newSession(), InferenceProviderKind::appleIntelligence);
    actor->markViewingHistory(true);
    actor->activate();
    for (const char* tool : {"image_gen", "image_edit", "video_gen"}) {
        // Called on the test's own thread: a question here would have nobody to answer it.
        const ToolOutcome outcome = actor->executeToolCall({"c1", tool, "{}"}, TurnTicket{});
        EXPECT_EQ(outcome.second.output,
                  "**" + std::string(tool) +
                      "** needs the **Zori (vEZ)** provider (Vodidiz API + credits). Switch in Settings → "
                      "Intelligence, or sign in with vEZ.");
        // The notice is an ordinary result, not an error.
        EXPECT_FALSE(outcome.second.isError);
        EXPECT_TRUE(outcome.second.metadata.empty());
    }
    // The main thread's queue is run first, so a question still waiting there would show in the
    // broker.
    home.mainThread->runPending();
    EXPECT_FALSE(home.services.permissionBroker()->pending());
}

TEST(ToolCall, ARejectionIsAResultAfterThePermissionQuestion) {
    const struct {
        const char* name;
        ToolCallSpec call;
        PermissionDecision answer;
        std::string output;
    } cases[]{
        {"an image under the Zori provider is asked for",
         {"c1", "image_gen", R"({"prompt":"cat"})"},
         PermissionDecision::reject,
         "Permission denied"},
    };
    for (const auto& c : cases) {
        TurnSession session;
        // The call blocks until its question is answered, so it cannot run on the thread that
        // answers.
        auto call = startCall(*session.actor, c.call);
        const std::optional<PermissionRequest> asked = askedPermission(session.home);
        ASSERT_TRUE(asked) << c.name;
        // For this tool the summary is just the tool's name, and the detail is the argument text
        // exactly as the call gave it.
        EXPECT_EQ(asked->toolName, c.call.name) << c.name;
        EXPECT_EQ(asked->summary, c.call.name) << c.name;
        EXPECT_EQ(asked->detail, c.call.argumentsJSON) << c.name;
        testkit::answerShown(*session.home.services.permissionBroker(), c.answer);
        const ToolOutcome outcome = waitForCall(call);
        // The outcome carries the call along with its result, so a result can be matched to what
        // was asked.
        EXPECT_EQ(outcome.first, c.call) << c.name;
        EXPECT_EQ(outcome.second.output, c.output) << c.name;
        EXPECT_TRUE(outcome.second.isError) << c.name;
        EXPECT_TRUE(outcome.second.metadata.empty()) << c.name;
    }
}

TEST(ToolCall, ItsCardSaysItWaitsForApprovalOnlyWhileTheQuestionIsOpen) {
    TurnSession session;
    auto guarded = std::make_shared<HeldTool>("guarded_probe", false);
    session.home.services.tools().registry()->registerTool(guarded);
    session.home.model->reply(
        {SampleEvent::toolCallStart("c1", "guarded_probe"), heldCall("c1", "x", "guarded_probe")});
    // Finds the card by the call's id, and tells a missing card from a card without a status.
    const auto cardStatus = [&] {
        for (const auto& entry : session.snapshot()->scrollback)
            if (entry->id == "c1")
                return entry->status.value_or("(none)");
        return std::string("(no card)");
    };
    session.actor->submit("ask me", {}, SubmitMode::auto_);

    const std::optional<PermissionRequest> asked = askedPermission(session.home);
    ASSERT_TRUE(asked);
    EXPECT_EQ(cardStatus(), "awaiting_approval");
    session.home.services.permissionBroker()->resolve(asked->id, PermissionDecision::allowOnce);
    // The tool has to have started before the status is read, or the card might still show the
    // waiting state.
    ASSERT_TRUE(eventually([&] { return guarded->started("x"); }));
    EXPECT_EQ(cardStatus(), "pending") << "the call runs";
    // Until this release the tool cannot finish, so the check for pending cannot be overtaken by
    // done.
    guarded->release("x");
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(cardStatus(), "done");
}

// A session out of view shows its row from what the dashboard hears: while its call runs, the row says
// its tools run, not that it is thinking, and once the model answers again it says so.
TEST(ToolCall, TheDashboardHearsTheTurnsLineWhileItsToolsRun) {
    TurnSession session;
    std::vector<std::string> lines;
    session.home.services.eventBus()->subscribe(
        std::string(SessionDashboardNotification::name), [&](const std::any& payload) {
            lines.push_back(std::any_cast<SessionDashboardNotification>(payload).activityLine);
        });
    // The first reply asks for the tool; the second answers the request that carries the tool's
    // result.
    session.home.model->reply({heldCall("c1", "x")});
    session.home.model->reply({SampleEvent::textDelta("Ran it.")});
    session.actor->submit("run it", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.tool->started("x"); }));
    // Run before the lines are read, so that notices still queued for the main thread are counted.
    session.home.mainThread->runPending();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Running tools\u2026") << testing::PrintToString(lines);

    session.tool->release("x");
    ASSERT_TRUE(session.settles());
    // The turn's last notice follows its state.
    EXPECT_TRUE(eventually([&] {
        session.home.mainThread->runPending();
        return lines.back() == "Done";
    })) << testing::PrintToString(lines);
    // Searched for anywhere in the list, since Done has come after it by now.
    EXPECT_NE(std::ranges::find(lines, "Responding\u2026"), lines.end()) << testing::PrintToString(lines);
}

TEST(ToolCall, OutputIsCutToTheBudgetAndTheCutIsNoted) {
    TurnSession session;
    session.home.services.tools().registry()->registerTool(std::make_shared<SizedOutputTool>());
    // The limit is inclusive: 60,000 characters pass whole with only the tool's own metadata,
    // while 60,001 are cut and the original length is noted.
    const struct {
        int size;
        std::size_t shownAtMost;
        std::map<std::string, std::string> metadata;
    } cases[]{
        {60'000, 60'000, {{"kept", "yes"}}},
        {60'001, 60'000, {{"kept", "yes"}, {"original_chars", "60001"}, {"truncated", "true"}}},
    };
    for (const auto& c : cases) {
        const ToolOutcome outcome = session.actor->executeToolCall(
            {"c", "sized_output", R"({"size":)" + std::to_string(c.size) + "}"}, TurnTicket{});
        EXPECT_EQ(outcome.second.metadata, c.metadata) << c.size;
        EXPECT_FALSE(outcome.second.isError);
        // Being shorter than 60,001 means at most 60,000, so a cut output fits the budget whatever
        // its exact length.
        if (c.metadata.contains("truncated"))
            EXPECT_LT(outcome.second.output.size(), static_cast<std::size_t>(c.size)) << c.size;
        else
            EXPECT_EQ(outcome.second.output.size(), c.shownAtMost) << c.size;
    }
}

TEST(ToolCall, PlanModeToolsShowTheNewModeAtOnce) {
    TurnSession session;
    session.actor->executeToolCall({"c1", "enter_plan_mode", "{}"}, TurnTicket{});
    // Read straight after the call, with no wait and no run of the main thread's queue in between.
    EXPECT_TRUE(session.actor->cachedSnapshot()->planModeActive) << "published by the call itself";
    // Leaving is the approval's work; the tool's call reads the store again.
    session.home.services.planMode()->exit(session.actor->id());
    // Keeps the next call from stopping at a question, which nothing on this thread would answer.
    session.home.gate->setMode(PermissionMode::alwaysApprove);
    session.actor->executeToolCall({"c2", "exit_plan_mode", R"({"plan":"Do it"})"}, TurnTicket{});
    EXPECT_FALSE(session.actor->cachedSnapshot()->planModeActive);
}

TEST(ToolCall, TheToolSeesTheSessionThePromptAndNoSandbox) {
    TurnSession session;
    // Released ahead of time, so the call in the second turn does not hold the turn up.
    session.tool->release("k");
    session.home.model->reply({SampleEvent::textDelta("one")});
    session.actor->submit("first", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    session.home.model->reply({heldCall("c1", "k")});
    session.home.model->reply({SampleEvent::textDelta("done")});
    session.actor->submit("second", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    const std::vector<ToolContext> contexts = session.tool->contexts();
    // The first turn used no tool, so the one context comes from the second prompt.
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0].sessionId, session.actor->id());
    EXPECT_EQ(contexts[0].cwd, session.home.workspace);
    EXPECT_EQ(contexts[0].sandbox, SandboxProfile::off);
    // Prompts are counted from 0: "first" is 0 and "second" is 1.
    EXPECT_EQ(contexts[0].promptIndex, 1);
    EXPECT_FALSE(contexts[0].planModeActive);
}

} // namespace
