/*
 * Runs sampling passes against a scripted model and checks both what a pass returns and what it
 * leaves on the session's cards. A test queues a whole reply, or opens a live one and yields the
 * events itself, then starts the pass; the outcome carries either the accumulated text, reasoning
 * and tool calls or the error that ended the stream. The live tests wait for a timer on the
 * virtual clock before they move time, stop the turn or start another, because the pass runs
 * alongside the test. Cards are read from a snapshot taken once the pass is over.
 */
#include "Engine/Context/PromptLimitError.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Engine/Session/SessionTestSupport.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using Event = SampleEvent;

// A session with the round's streaming answer card in place, as the turn loop makes it.
struct StreamingSession {
    // Declared before the actor because members are initialised in this order and the actor's
    // initialiser calls into the home. On destruction the actor's reference is released first.
    SessionHome home;
    std::shared_ptr<SessionActor> actor = home.activated(home.newSession());

    // The passes below are told to write to the card with this id, so it has to exist before the
    // first text delta arrives.
    StreamingSession() { actor->appendScrollback(card("answer")); }

    std::shared_ptr<const SessionSnapshot> snapshot() { return actor->snapshot(); }
    Scrollback::Card shown(const std::string& id) { return snapshot()->card(id); }
};

// The object an exception pointer holds: a rethrown error is the same object, not a copy.
const std::exception* thrownObject(const std::exception_ptr& error) {
    // The pointer must not be null. The address returned stays usable after the handler ends
    // because the caller's exception pointer still owns the object; an error not derived from
    // std::exception would leave this function as a throw.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return &thrown;
    }
}

// Flattens the scrollback, in display order, to strings such as "thinking:reasoning", so that one
// comparison catches a missing, extra, misplaced or wrongly typed card.
std::vector<std::string> kindsAndIds(const SessionSnapshot& snapshot) {
    std::vector<std::string> shown;
    for (const Scrollback::Card& card : snapshot.scrollback)
        shown.push_back(std::string(rawValue(card->kind)) + ":" + card->id);
    return shown;
}

TEST(SamplingPass, TextOnlyGrowsTheAnswerCardAndMakesNoReasoningCard) {
    StreamingSession session;
    // The two deltas join to "Hello". The finished event ends the model's reply but not the turn,
    // which is why the card is still streaming and the state still working further down.
    session.home.model->reply({Event::textDelta("Hel"), Event::textDelta("lo"), Event::finished("stop")});
    const PassOutcome outcome = runPass(*session.actor, "answer");
    ASSERT_TRUE(outcome.accum);
    EXPECT_EQ(outcome.accum->assistantText, "Hello");
    EXPECT_FALSE(outcome.accum->thinkingCardCreated);
    EXPECT_FALSE(outcome.accum->thinkingFinished);

    const auto snapshot = session.snapshot();
    EXPECT_EQ(kindsAndIds(*snapshot), (std::vector<std::string>{"assistant:answer"}));
    EXPECT_EQ(snapshot->card("answer")->body, "Hello");
    EXPECT_TRUE(snapshot->card("answer")->isStreaming) << "the turn finishes the card";
    EXPECT_EQ(snapshot->activityLine, "Responding…");
    EXPECT_EQ(snapshot->state, AgentRuntimeState::working);
}

TEST(SamplingPass, ReasoningShowsAboveTheAnswerAndIsFinishedByTheFirstText) {
    StreamingSession session;
    // A live reply lets the test put a pause between the reasoning and the first text; a queued
    // reply would leave no point at which to move the clock.
    auto reply = session.home.model->liveReply();
    auto pass = startPass(*session.actor, "answer", "reasoning");
    reply->yield(Event::thinkingDelta("Let me "));
    reply->yield(Event::thinkingDelta("think"));
    // Without this wait the clock could move before the pass has seen any reasoning, and the
    // measured thinking time would no longer be 1,500 ms.
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout)) << "the reasoning was applied";
    EXPECT_EQ(session.actor->snapshot()->activityLine, "Thinking…");
    session.home.clock->advance(1'500ms);
    // The first text closes the reasoning card, which fixes its elapsed time at the 1.5 s just
    // advanced. The reasoning yielded next comes too late to change the body.
    reply->yield(Event::textDelta("Answer"));
    reply->yield(Event::thinkingDelta(" more"));
    reply->finish();
    const PassOutcome outcome = waitFor(pass);
    ASSERT_TRUE(outcome.accum);
    EXPECT_EQ(outcome.accum->thinking, "Let me think") << "reasoning after the answer began is dropped";
    EXPECT_TRUE(outcome.accum->thinkingCardCreated);
    EXPECT_TRUE(outcome.accum->thinkingFinished);

    const auto snapshot = session.snapshot();
    // The answer card existed before the pass began, so the reasoning card has to be inserted
    // above it and not appended.
    EXPECT_EQ(kindsAndIds(*snapshot), (std::vector<std::string>{"thinking:reasoning", "assistant:answer"}));
    const Scrollback::Card thought = snapshot->card("reasoning");
    EXPECT_EQ(thought->title, "Thought");
    EXPECT_EQ(thought->body, "Let me think");
    EXPECT_TRUE(thought->isCollapsed);
    EXPECT_FALSE(thought->isStreaming);
    EXPECT_EQ(thought->elapsedMs, 1'500);
    EXPECT_EQ(snapshot->card("answer")->body, "Answer");
}

TEST(SamplingPass, ReasoningAfterTheAnswerBeganIsAcceptedUntilMoreTextFollows) {
    StreamingSession session;
    // Text alone does not shut reasoning out: "hmm" comes after "A" and is still taken, because no
    // reasoning had been finished yet. "B" then finishes it, so the last delta is ignored while
    // the answer grows to "AB".
    session.home.model->reply({Event::textDelta("A"), Event::thinkingDelta("hmm"), Event::textDelta("B"),
                               Event::thinkingDelta("dropped")});
    const PassOutcome outcome = runPass(*session.actor, "answer", "reasoning");
    ASSERT_TRUE(outcome.accum);
    EXPECT_EQ(outcome.accum->thinking, "hmm");
    EXPECT_EQ(outcome.accum->assistantText, "AB");
    EXPECT_TRUE(outcome.accum->thinkingFinished);
    EXPECT_EQ(session.shown("reasoning")->title, "Thought");
}

TEST(SamplingPass, ReasoningWithoutAnAnswerLeavesItsCardStreaming) {
    StreamingSession session;
    // With no text to follow, nothing finishes the reasoning: the stream's end leaves the title at
    // "Thinking" and the card open.
    session.home.model->reply({Event::thinkingDelta("only thoughts")});
    const PassOutcome outcome = runPass(*session.actor, "answer", "reasoning");
    ASSERT_TRUE(outcome.accum);
    EXPECT_TRUE(outcome.accum->thinkingCardCreated);
    EXPECT_FALSE(outcome.accum->thinkingFinished);
    const Scrollback::Card thinking = session.shown("reasoning");
    EXPECT_EQ(thinking->title, "Thinking");
    EXPECT_EQ(thinking->body, "only thoughts");
    EXPECT_TRUE(thinking->isStreaming);
}

TEST(SamplingPass, ToolCallsStreamIntoTheirCardsAndEveryFinishIsACall) {
    StreamingSession session;
    // Three cases share this reply: c1 is started, streamed and finished, then finished again with
    // other arguments; c2 is started but left with half its JSON; ghost has arguments and no
    // start.
    session.home.model->reply({
        Event::toolCallStart("c1", "read_file"),
        Event::toolCallArgsDelta("c1", R"({"path":)"),
        Event::toolCallArgsDelta("c1", R"("a"})"),
        Event::toolCallFinish({"c1", "read_file", R"({"path":"a"})"}),
        Event::toolCallFinish({"c1", "read_file", R"({"path":"b"})"}),
        Event::toolCallStart("c2", "grep"),
        Event::toolCallArgsDelta("c2", R"({"pat)"),
        // Arguments of a call that never started: kept, no card.
        Event::toolCallArgsDelta("ghost", "{}"),
    });
    const PassOutcome outcome = runPass(*session.actor, "answer");
    ASSERT_TRUE(outcome.accum);
    // A second finish of an id is a second call (servers give two calls one id); no card was
    // started for it.
    EXPECT_EQ(outcome.accum->toolCalls, (std::vector<ToolCallSpec>{{"c1", "read_file", R"({"path":"a"})"},
                                                                   {"c1", "read_file", R"({"path":"b"})"}}));
    // Runs parallel to the calls above: entry 0 is the card of the first c1 call, and the empty
    // entry 1 marks the second call as having no card of its own.
    EXPECT_EQ(outcome.accum->toolCardIds, (std::vector<std::string>{"c1", ""}));
    // Keyed by call id, so the second finish of c1 replaces the path "a" arguments with those for
    // "b". The calls list keeps both, and the card keeps the first.
    EXPECT_EQ(outcome.accum->pendingArgs,
              (std::unordered_map<std::string, std::string>{
                  {"c1", R"({"path":"b"})"}, {"c2", R"({"pat)"}, {"ghost", "{}"}}));

    const auto snapshot = session.snapshot();
    EXPECT_EQ(kindsAndIds(*snapshot), (std::vector<std::string>{"assistant:answer", "tool:c1", "tool:c2"}));
    const Scrollback::Card finished = snapshot->card("c1");
    EXPECT_EQ(finished->body, R"({"path":"a"})") << "the card shows its own call's arguments";
    EXPECT_EQ(finished->status, "pending");
    EXPECT_FALSE(finished->isStreaming);
    EXPECT_EQ(finished->toolName, "read_file");
    EXPECT_EQ(finished->toolCallId, "c1");
    const Scrollback::Card open = snapshot->card("c2");
    EXPECT_EQ(open->body, R"({"pat)");
    EXPECT_EQ(open->status, "running");
    EXPECT_TRUE(open->isStreaming);
    // The line names the last call that was started; the later ghost arguments do not change it.
    EXPECT_EQ(snapshot->activityLine, "Calling grep…");
}

TEST(SamplingPass, UsageAndTheModelsEndChangeNothingAndLaterEventsStillApply) {
    StreamingSession session;
    // Text placed after the finished event shows that the pass reads to the end of the stream and
    // does not stop at the model's own end marker.
    session.home.model->reply({Event::usage(10, 20), Event::finished("stop"), Event::textDelta("late")});
    const PassOutcome outcome = runPass(*session.actor, "answer");
    ASSERT_TRUE(outcome.accum);
    EXPECT_EQ(outcome.accum->assistantText, "late");
}

TEST(SamplingPass, AToolCardOnAFullScrollbackDropsTheOldestCard) {
    StreamingSession session;
    // The answer card plus old-1 to old-1999 makes exactly 2,000 cards, the most the scrollback
    // holds. The tool card is one more, so the oldest goes: here that is the answer card itself,
    // which leaves old-1 at the front.
    for (int i = 1; i < 2'000; ++i)
        session.actor->appendScrollback(card("old-" + std::to_string(i), ScrollbackEntryKind::system));
    session.home.model->reply({Event::toolCallStart("c1", "read_file")});
    runPass(*session.actor, "answer");
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->scrollback.size(), 2'000u);
    EXPECT_EQ(snapshot->scrollback.front()->id, "old-1");
    EXPECT_EQ(snapshot->scrollback.back()->id, "c1");
}

TEST(SamplingPass, TheRequestGoesToTheRouterUnchanged) {
    StreamingSession session;
    SampleRequest request;
    request.model = "zori-4";
    request.messages = {userMessage("hi")};
    request.temperature = 0.7;
    request.sessionId = session.actor->id();
    // The reply has no events, since what matters here is the request the model recorded, not the
    // outcome of the pass.
    session.home.model->reply({});
    waitFor(startPass(*session.actor, "answer", "thinking", request));
    const std::vector<SampleRequest> sent = session.home.model->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messages, request.messages);
    EXPECT_EQ(sent[0].temperature, 0.7);
    EXPECT_EQ(sent[0].sessionId, session.actor->id());
}

TEST(SamplingPass, AFailedStreamThrowsItsOwnErrorAndAddsNoCard) {
    // The flag says whether the error must be recognised as a prompt that is too long. That
    // depends on the message about context length and holds both for an HTTP 400 and for an error
    // inside a reply that had already begun.
    const struct {
        const char* name;
        std::exception_ptr failure;
        bool tooLong;
    } cases[]{
        {"server error", std::make_exception_ptr(SamplerError::http(500, "boom")), false},
        {"context overflow",
         std::make_exception_ptr(SamplerError::http(400, "maximum context length exceeded")), true},
        {"overflow inside a begun reply",
         std::make_exception_ptr(SamplerError::replyError("This model's context length is 128000 tokens")),
         true},
        {"backend refusal",
         std::make_exception_ptr(BackendError(BackendError::Kind::notConfigured, "no backend")), false},
    };
    for (const auto& c : cases) {
        StreamingSession session;
        // Text comes before the failure so that the test can tell a pass that keeps partial output
        // from one that rolls it back.
        session.home.model->reply({Event::textDelta("partial")}, c.failure);
        const PassOutcome outcome = runPass(*session.actor, "answer");
        ASSERT_TRUE(outcome.error) << c.name;
        // Addresses are compared, not messages: a pass that wrapped or rebuilt the error would
        // fail here even with the same text.
        EXPECT_EQ(thrownObject(outcome.error), thrownObject(c.failure))
            << c.name << ": the stream's own error";
        EXPECT_EQ(PromptLimitError::isPromptTooLong(*thrownObject(outcome.error)), c.tooLong) << c.name;
        const auto snapshot = session.snapshot();
        EXPECT_EQ(kindsAndIds(*snapshot), (std::vector<std::string>{"assistant:answer"})) << c.name;
        EXPECT_EQ(snapshot->card("answer")->body, "partial") << c.name << ": what arrived stays";
    }
}

TEST(SamplingPass, AStoppedTurnEndsThePassWithoutApplyingTheEventInHand) {
    StreamingSession session;
    auto reply = session.home.model->liveReply();
    auto pass = startPass(*session.actor, "answer");
    reply->yield(Event::textDelta("kept"));
    // Makes sure "kept" has reached the card before the stop; otherwise the stop could overtake it
    // and the card would stay empty.
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout));
    session.actor->cancelTurnTask(CancelReason::user);
    // Reaches the pass after the stop, so its text must not be written although the stream itself
    // is still open.
    reply->yield(Event::textDelta(" dropped"));
    const PassOutcome outcome = waitFor(pass);
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), SamplingCancelled);
    EXPECT_EQ(session.shown("answer")->body, "kept");
    EXPECT_EQ(session.actor->cancelReason(), CancelReason::user);
    EXPECT_FALSE(session.snapshot()->isRunning);
}

TEST(SamplingPass, ATurnSupersededWhileItWaitsWritesNothingAfterTheWait) {
    StreamingSession session;
    auto oldReply = session.home.model->liveReply();
    auto oldPass = startPass(*session.actor, "answer");
    oldReply->yield(Event::textDelta("old"));
    // The old pass must have written "old" before the takeover, since text applied later would be
    // refused as stale.
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout));

    // Another turn takes the session over while the first is still waiting for its stream, not
    // stopped: only the generation tells it apart.
    session.actor->appendScrollback(card("next-answer"));
    auto nextReply = session.home.model->liveReply();
    // Starting this pass makes the first one outdated. Its next event, " stale", therefore ends it
    // with SamplingCancelled and leaves its card at "old".
    auto nextPass = startPass(*session.actor, "next-answer");
    oldReply->yield(Event::textDelta(" stale"));
    EXPECT_THROW(std::rethrow_exception(waitFor(oldPass).error), SamplingCancelled);
    // Yielded after the old pass has ended, to show that its cancellation did not carry over to
    // the turn that replaced it.
    nextReply->yield(Event::textDelta("new"));
    nextReply->finish();
    ASSERT_TRUE(waitFor(nextPass).accum);

    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->card("answer")->body, "old");
    EXPECT_EQ(snapshot->card("next-answer")->body, "new");
}

} // namespace
