/*
 * Checks how a background subagent's report enters its parent session's conversation as one
 * synthetic user message. Scripted model replies and a tool call held under a key let the tests
 * choose the moment the report arrives: while the session is idle, inside a turn, around a
 * cancelled turn, after the host is detached, or from several threads at once. The results are
 * read from the requests sent to the model, the actor's messages in memory and the session's
 * history. A turn consumes scripted replies in the order they were queued, so each reply must be
 * in place before its request is made.
 */
#include "Engine/Session/SubagentRecords.hpp"
#include "Engine/Session/TurnTestSupport.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using Event = SampleEvent;

// Stops just before the quoted id, so the prefix matches a reminder whichever subagent it names.
constexpr std::string_view reminderOpening = "<system-reminder>\nBackground subagent \"";

// Each call uses the same id, SUB-7. Two records with different result texts therefore still count
// as the same subagent's report, which the duplicate check in the cancelled-turn test relies on.
SubagentRecord reportRecord(std::string result = "Auth lives in AuthService.") {
    return finishedSubagent("SUB-7", "completed", std::move(result));
}

// Counts the reminders the actor holds in memory. The history is counted separately by
// reminderLinesIn because the two can differ: a detached session writes the report to history but
// not to its messages.
std::size_t remindersIn(const std::vector<ConversationMessage>& messages) {
    return static_cast<std::size_t>(std::ranges::count_if(messages, [](const ConversationMessage& message) {
        return message.role == MessageRole::user && message.content.starts_with(reminderOpening);
    }));
}

// Works on shape lines, where a user message reads "user:" followed by its text, so the role and
// the opening are matched as one prefix.
std::size_t reminderLinesIn(const std::vector<std::string>& shape) {
    return static_cast<std::size_t>(std::ranges::count_if(shape, [](const std::string& line) {
        return line.starts_with("user:" + std::string(reminderOpening));
    }));
}

// The history's shape with the reminder's long text shortened to "user:<report>".
std::vector<std::string> shortShape(const TurnSession& session) {
    std::vector<std::string> shape = session.historyShape();
    for (std::string& line : shape) {
        if (line.starts_with("user:" + std::string(reminderOpening)))
            line = "user:<report>";
    }
    return shape;
}

TEST(SubagentDelivery, AReportWakesAnIdleSessionAndItsTurnReadsIt) {
    TurnSession session;
    // The reply is held so the woken turn cannot end before it is looked at.
    auto reply = session.home.model->liveReply();
    // The turn is started before this call returns, so the snapshot on the next line can expect a
    // running session without waiting.
    session.actor->handleSubagentCompleted(reportRecord());
    EXPECT_TRUE(session.snapshot()->isRunning) << "woken at once";
    reply->yield(Event::textDelta("Noted the report."));
    reply->finish();
    ASSERT_TRUE(session.settles());

    const std::vector<SampleRequest> requests = session.home.model->requests();
    // One request means the report itself served as the prompt; nothing was submitted by a user.
    ASSERT_EQ(requests.size(), 1u);
    const ConversationMessage& last = requests[0].messages.back();
    EXPECT_EQ(last.role, MessageRole::user);
    EXPECT_TRUE(last.isSynthetic);
    // The whole text is compared here, once. The other tests in this group look at the opening
    // alone, so a change of wording after the id shows up at this line.
    EXPECT_EQ(last.content,
              "<system-reminder>\nBackground subagent \"SUB-7\" (explore: \"Map the auth code\") "
              "completed successfully.\nDuration: 2.5s\n\nAuth lives in "
              "AuthService.\n</system-reminder>");

    // The second system line is the notice saved just before the reminder. The notice also has a
    // card, while the reminder has none, as the card list below shows.
    EXPECT_EQ(shortShape(session),
              (std::vector<std::string>{"system", "system", "user:<report>", "assistant:Noted the report."}));
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Done");
    std::vector<std::string> kinds;
    for (const Scrollback::Card& card : snapshot->scrollback)
        kinds.push_back(std::string(rawValue(card->kind)) + ":" + card->title);
    EXPECT_EQ(kinds, (std::vector<std::string>{"system:Subagent completed", "assistant:zori-4"}))
        << "the reminder has no card of its own";
}

TEST(SubagentDelivery, AReportWakingASessionOnlyViewedShowsItsTurn) {
    TurnSession session;
    // Waking has to replace this viewing state: the snapshot must say working, and the actor must
    // count as activated although nobody submitted a prompt.
    session.actor->markViewingHistory(false);
    auto release = session.home.model->liveReply();
    session.actor->handleSubagentCompleted(reportRecord());
    const auto woken = session.snapshot();
    EXPECT_TRUE(woken->isRunning);
    EXPECT_EQ(woken->state, AgentRuntimeState::working) << "not \"Viewing history\" while its turn runs";
    EXPECT_TRUE(session.actor->isActivated());
    release->yield(Event::textDelta("ok"));
    release->finish();
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(session.snapshot()->activityLine, "Done");
}

TEST(SubagentDelivery, AReportDuringATurnWaitsForItsNextSafePoint) {
    TurnSession session;
    // The first reply asks for a tool call that blocks on key "k" and the second ends the turn.
    // The turn cannot move on until the key is released, so the report surely lands in the middle
    // of it.
    session.home.model->reply({heldCall("c1", "k")});
    session.home.model->reply({Event::textDelta("Both done.")});
    session.actor->submit("go", {}, SubmitMode::auto_);
    // Without this wait the report could arrive before the tool call is running, and the test
    // would no longer cover the case it is about.
    ASSERT_TRUE(eventually([&] { return session.tool->started("k"); }));

    session.actor->handleSubagentCompleted(reportRecord());
    const auto waiting = session.snapshot();
    EXPECT_EQ(waiting->activityLine, "Subagent result queued…");
    EXPECT_EQ(waiting->state, AgentRuntimeState::working);
    EXPECT_TRUE(waiting->queuedPrompts.empty()) << "an interjection is not a queued prompt";
    EXPECT_EQ(remindersIn(session.actor->messages()), 0u) << "not before the safe point";
    EXPECT_EQ(reminderLinesIn(session.historyShape()), 0u);

    // Releasing the call lets its result come in, and the turn then reaches the point where the
    // waiting report may join.
    session.tool->release("k");
    ASSERT_TRUE(session.settles());
    const std::vector<SampleRequest> requests = session.home.model->requests();
    // The first request carries "go" and the second carries the tool result plus the report. A
    // third would mean the report had started a turn of its own.
    ASSERT_EQ(requests.size(), 2u) << "no second turn";
    const std::vector<ConversationMessage>& sent = requests[1].messages;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].role, MessageRole::tool) << "the report follows the tool results";
    EXPECT_TRUE(sent.back().content.starts_with(reminderOpening));
    // "assistant:" is empty because that reply held just the tool call. The notice and reminder
    // come after the call's output, so they do not split the call from its result.
    EXPECT_EQ(shortShape(session),
              (std::vector<std::string>{"system", "user:go", "assistant:", "function_call_output:c1",
                                        "system", "user:<report>", "assistant:Both done."}));
    EXPECT_TRUE(historyPairingProblems(session.history()).empty());
    EXPECT_EQ(remindersIn(session.actor->messages()), 1u);
}

TEST(SubagentDelivery, AReportIsDeliveredOnceAroundACancelledTurn) {
    // Queued while the turn ran, then the turn was stopped: the next turn takes it in, once.
    {
        TurnSession session;
        session.home.model->reply({heldCall("c1", "k")});
        session.actor->submit("go", {}, SubmitMode::auto_);
        ASSERT_TRUE(eventually([&] { return session.tool->started("k"); }));
        session.actor->handleSubagentCompleted(reportRecord());
        // The turn ends before a safe point is reached, so the report stays pending and the
        // history holds no reminder yet.
        session.actor->cancelTurn();
        ASSERT_TRUE(session.settles());
        EXPECT_EQ(reminderLinesIn(session.historyShape()), 0u);

        session.home.model->reply({Event::textDelta("Read it.")});
        session.actor->submit("and now?", {}, SubmitMode::auto_);
        ASSERT_TRUE(session.settles());
        // Same subagent, different text: the repeat is recognised by its id and dropped, so both
        // counts stay at one.
        session.actor->handleSubagentCompleted(reportRecord("again"));
        EXPECT_EQ(reminderLinesIn(session.historyShape()), 1u);
        EXPECT_EQ(remindersIn(session.actor->messages()), 1u);
        // The pending report is placed after the new prompt, which makes it the last message of
        // that request.
        EXPECT_TRUE(
            session.home.model->requests().back().messages.back().content.starts_with(reminderOpening))
            << "it joined the next turn's first sample";
        EXPECT_TRUE(historyPairingProblems(session.history()).empty());
    }
    // The turn was stopped just before the report came: the idle session wakes, once.
    {
        TurnSession session;
        session.home.model->reply({heldCall("c1", "k")});
        session.actor->submit("go", {}, SubmitMode::auto_);
        ASSERT_TRUE(eventually([&] { return session.tool->started("k"); }));
        session.actor->cancelTurn();
        // Queued after the cancel and before the report, because the report starts the turn that
        // takes this reply.
        session.home.model->reply({Event::textDelta("Woken.")});
        session.actor->handleSubagentCompleted(reportRecord());
        ASSERT_TRUE(session.settles());
        EXPECT_EQ(reminderLinesIn(session.historyShape()), 1u);
        EXPECT_EQ(remindersIn(session.actor->messages()), 1u);
        EXPECT_EQ(session.snapshot()->activityLine, "Done");
    }
}

TEST(SubagentDelivery, ASessionLetGoKeepsTheReportForItsNextActorOnly) {
    TurnSession session;
    session.home.model->reply({heldCall("c1", "k")});
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return session.tool->started("k"); }));

    // The manager's order: handler removed, turn stopped, then a delivery already under way ends.
    session.actor->detachSubagentHost(*session.home.services.tools().subagents());
    session.actor->cancelTurn();
    ASSERT_TRUE(session.settles());
    session.actor->handleSubagentCompleted(reportRecord());
    // Once detached, the actor just saves the report: no turn, nothing in its messages, one line
    // in the history.
    EXPECT_FALSE(session.snapshot()->isRunning) << "no turn woken";
    EXPECT_EQ(remindersIn(session.actor->messages()), 0u);
    EXPECT_EQ(reminderLinesIn(session.historyShape()), 1u);

    // The session's next actor reads the report once, as the engine's own message.
    session.home.services.sessionCache().bootstrap();
    // A second actor on the same summary builds its messages from the saved history, which is how
    // the report gets through to it.
    auto reopened = session.home.activated(session.summary);
    const std::vector<ConversationMessage> loaded = reopened->messages();
    EXPECT_EQ(remindersIn(loaded), 1u);
    for (const ConversationMessage& message : loaded) {
        if (message.content.starts_with(reminderOpening)) {
            EXPECT_TRUE(message.isSynthetic);
        }
    }
    EXPECT_EQ(std::ranges::count(loaded, MessageRole::system, &ConversationMessage::role), 1)
        << "the notice line is not a second system message";
}

TEST(SubagentDelivery, FinishedEventsRacingEachOtherDeliverOnce) {
    TurnSession session;
    session.home.model->reply({Event::textDelta("ok")});
    // One record shared by all four threads, so each of them reports the same finish.
    const SubagentRecord record = reportRecord();
    std::vector<std::jthread> racers;
    for (int i = 0; i < 4; ++i)
        racers.emplace_back([&] { session.actor->handleSubagentEvent(SubagentFinished{record}); });
    // Destroying a jthread joins it, so all four calls have returned after this line. Otherwise
    // settles() could find the session idle before any racer had begun.
    racers.clear();
    ASSERT_TRUE(session.settles());
    EXPECT_EQ(reminderLinesIn(session.historyShape()), 1u);
    EXPECT_EQ(remindersIn(session.actor->messages()), 1u);
    EXPECT_EQ(session.home.model->requests().size(), 1u);
}

TEST(SubagentDelivery, TheHostsEventsReachTheAttachedSessionWhileItLives) {
    TurnSession session;
    SubagentHost& host = *session.home.services.tools().subagents();
    session.actor->attachSubagentHost(host);
    // The subagent's own request comes first, then the turn its report wakes.
    session.home.model->reply({Event::textDelta("The auth code is in src/Accounts.")});
    session.home.model->reply({Event::textDelta("Thanks, noted.")});
    const std::string id = host.spawn({.parentSessionId = session.summary.info.id,
                                       .workspace = session.home.workspace,
                                       .prompt = "Find the auth code",
                                       .description = "Find auth",
                                       .type = "explore",
                                       .background = true});
    EXPECT_TRUE(session.actor->hasSubagentCard(id)) << "the spawn returns once its parent knows";

    // The parent is idle while its subagent works, so settles() alone could return too early.
    // Waiting for the reminder line first proves the report has arrived.
    ASSERT_TRUE(eventually([&] { return reminderLinesIn(session.historyShape()) == 1; }));
    ASSERT_TRUE(session.settles());
    const auto card = session.snapshot()->scrollback.at(*session.actor->scrollbackIndex(id));
    EXPECT_EQ(card->status, "completed");
    EXPECT_EQ(card->body, "The auth code is in src/Accounts.");
    EXPECT_FALSE(card->isStreaming);
    // One request belongs to the subagent and one to the woken turn.
    EXPECT_EQ(session.home.model->requests().size(), 2u);
    EXPECT_EQ(session.snapshot()->activityLine, "Done");

    // Released without being detached: the host's later events find no session and are dropped.
    const std::string sessionId = session.summary.info.id;
    ASSERT_TRUE(session.releaseActor());
    session.home.model->reply({Event::textDelta("late report")});
    const std::string late = host.spawn({.parentSessionId = sessionId,
                                         .workspace = session.home.workspace,
                                         .prompt = "again",
                                         .background = false});
    // A spawn that is not in the background returns after its run is over, so the record can be
    // read at once. It completes normally even though its parent session is gone.
    EXPECT_EQ(host.record(late)->status, "completed");
}

} // namespace
