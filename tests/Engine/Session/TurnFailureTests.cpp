/*
 * Checks how a turn ends when the model's reply fails or is stopped: a context overflow is
 * compacted and retried once, another error ends the turn as failed, and a stop posts no
 * notification. The tests script replies on the session's model, submit prompts, and then compare
 * the snapshot, the history lines and the posted notifications. A reply has to be in place before
 * the request that takes it, and the main thread's pending work has to be run before notifications
 * are counted.
 */
#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/SamplerError.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Event = SampleEvent;

// The cases below treat this 400 as an overflow, to be compacted and retried, while the HTTP 500
// saying "boom" ends the turn after one request.
std::exception_ptr overflow() {
    return std::make_exception_ptr(
        SamplerError::http(400, "This model's maximum context length is 128000 tokens"));
}

// Runs the main thread's pending work on each poll until at least count calls are there. A wait
// that ends early still returns the calls made so far, so callers check the size or read with
// at().
std::vector<RecordingTurnNotifications::Call> postedNotifications(SessionHome& home, std::size_t count) {
    eventually([&] {
        home.mainThread->runPending();
        return home.turnNotifications->calls().size() >= count;
    });
    return home.turnNotifications->calls();
}

TEST(TurnFailure, AnOverflowCompactsAndRetriesOnceIntoTheSameCard) {
    TurnSession session;
    // The first reply ends in the overflow without a single event; the second is what the retry
    // receives.
    session.home.model->reply({}, overflow());
    session.home.model->reply({Event::textDelta("fits now")});
    session.actor->submit("big question", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());

    const std::vector<SampleRequest> requests = session.home.model->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The messages are left out of the comparison because compaction may change them; model, tools
    // and temperature must carry over.
    EXPECT_EQ(requests[1].model, requests[0].model);
    EXPECT_EQ(requests[1].tools, requests[0].tools);
    EXPECT_EQ(requests[1].temperature, requests[0].temperature);
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Done");
    // Gathers the body of each assistant card, so an empty card left by the failed attempt would
    // appear as a second element and fail the comparison.
    std::vector<std::string> answers;
    bool overflowCard = false;
    for (const Scrollback::Card& shown : snapshot->scrollback) {
        if (shown->kind == ScrollbackEntryKind::assistant)
            answers.push_back(shown->body);
        overflowCard =
            overflowCard || (shown->kind == ScrollbackEntryKind::system && shown->title == "Auto-compact" &&
                             shown->body == "Prompt exceeded the model limit. Compacting and retrying once…");
    }
    EXPECT_TRUE(overflowCard);
    EXPECT_EQ(answers, std::vector<std::string>{"fits now"}) << "the retry streams into the emptied card";
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{"system", "user:big question", "assistant:fits now"}));
    EXPECT_EQ(postedNotifications(session.home, 1).at(0).outcome,
              TurnNotificationService::Outcome::completed);
}

TEST(TurnFailure, AnyOtherErrorEndsTheTurnFailedAndKeepsTheQueue) {
    // The events in "before" are streamed ahead of the error. "requests" counts the retry too: 1
    // when the first error is final, 2 after an overflow. "contextAdvice" follows the overflow,
    // not the last error, so it is also set when the retry fails on the network.
    const struct {
        const char* name;
        std::vector<Event> before;
        std::exception_ptr error;
        // A second reply, for the retry after an overflow.
        std::optional<std::exception_ptr> retryError;
        std::string description;
        bool contextAdvice;
        std::size_t requests;
    } cases[]{
        {"server error",
         {},
         std::make_exception_ptr(SamplerError::http(500, "boom")),
         std::nullopt,
         "HTTP 500: boom",
         false,
         1},
        {"error event inside the stream",
         {Event::textDelta("partial ")},
         std::make_exception_ptr(SamplerError::replyError("The upstream model crashed")),
         std::nullopt,
         "The upstream model crashed",
         false,
         1},
        {"a cut in the middle of a call, after a whole one",
         {Event::toolCallStart("call_a", "read_file"),
          Event::toolCallFinish({"call_a", "read_file", R"({"path":"a.txt"})"}),
          Event::toolCallStart("call_b", "read_file"), Event::toolCallArgsDelta("call_b", R"({"pa)")},
         std::make_exception_ptr(StreamError("connection reset")),
         std::nullopt,
         "connection reset",
         false,
         1},
        {"overflow, then the retry's network fails",
         {},
         overflow(),
         std::make_exception_ptr(StreamError("network unreachable")),
         "network unreachable",
         true,
         2},
        {"overflow twice retries once",
         {},
         overflow(),
         overflow(),
         "HTTP 400: This model's maximum context length is 128000 tokens",
         true,
         2},
    };
    for (const auto& c : cases) {
        TurnSession session;
        // A live reply stays open until fail() is called, which leaves time to submit a second
        // prompt during the turn. It is taken first and so serves the first request; the retry's
        // error serves the second.
        auto reply = session.home.model->liveReply();
        if (c.retryError)
            session.home.model->reply({}, *c.retryError);
        session.actor->submit("go", {}, SubmitMode::auto_);
        // Once the request is out the turn is running, so the next submit is queued instead of
        // starting a turn itself.
        ASSERT_TRUE(eventually([&] { return session.home.model->requests().size() == 1; })) << c.name;
        session.actor->submit("waiting", {}, SubmitMode::auto_);
        for (const Event& event : c.before)
            reply->yield(event);
        reply->fail(c.error);
        ASSERT_TRUE(session.settles()) << c.name;

        // Also shows that the queued prompt was not sent after the failure, which would have added
        // a request.
        EXPECT_EQ(session.home.model->requests().size(), c.requests) << c.name;
        const auto snapshot = session.snapshot();
        EXPECT_EQ(snapshot->state, AgentRuntimeState::failed) << c.name;
        EXPECT_EQ(snapshot->activityLine, c.description) << c.name;
        EXPECT_EQ(snapshot->turnEpoch, 0) << c.name;
        EXPECT_EQ(snapshot->queuedPrompts.size(), 1u) << c.name << ": the queue stays";
        const Scrollback::Card error = snapshot->scrollback.back();
        EXPECT_EQ(error->kind, ScrollbackEntryKind::error) << c.name;
        EXPECT_EQ(error->title, "Model server error") << c.name;
        // What follows "(~" is not compared, so the test does not depend on the size left after
        // compaction.
        if (c.contextAdvice)
            EXPECT_TRUE(
                error->body.starts_with(c.description + "\n\nContext is still too large after compaction (~"))
                << c.name << ": " << error->body;
        else
            EXPECT_EQ(error->body, c.description) << c.name;
        std::size_t toolCards = 0;
        for (const Scrollback::Card& shown : snapshot->scrollback) {
            EXPECT_FALSE(shown->isStreaming) << c.name;
            // A call the cut reply started never runs, whether or not its arguments were whole.
            if (shown->kind == ScrollbackEntryKind::tool) {
                ++toolCards;
                EXPECT_EQ(shown->status, "error") << c.name << ": " << shown->title;
                EXPECT_TRUE(shown->body.find("Not run: the reply was cut off") != std::string::npos)
                    << c.name << ": " << shown->body;
            }
        }
        // The loop above would pass with no tool cards at all, so their number is checked here.
        // The cut reply started call_a and call_b, which makes two cards although only call_a was
        // whole; the other cases expect none.
        EXPECT_EQ(
            toolCards,
            static_cast<std::size_t>(std::ranges::count_if(
                c.before, [](const Event& event) { return event.as<Event::ToolCallStart>() != nullptr; })))
            << c.name;
        const auto notifications = postedNotifications(session.home, 1);
        ASSERT_EQ(notifications.size(), 1u) << c.name;
        EXPECT_EQ(notifications[0].outcome, TurnNotificationService::Outcome::failed) << c.name;
        EXPECT_EQ(notifications[0].preview, c.description) << c.name;
        // No answer joins the conversation: what was shown of it (as its card), and a note that an
        // error cut it off, do; the error card is kept.
        std::vector<std::string> history{"system", "user:go"};
        // Only streamed text earns an assistant card line: "partial " adds one, while the reply
        // cut inside a call showed no text and goes straight to cut_reply.
        if (std::ranges::any_of(c.before, [](const Event& event) { return event.as<Event::TextDelta>(); }))
            history.push_back("card:assistant");
        history.push_back("cut_reply");
        history.push_back("card:error");
        EXPECT_EQ(session.historyShape(), history) << c.name;
    }
}

TEST(TurnFailure, AStopWhileTheModelThinksFinishesTheReasoningAndPostsNothing) {
    TurnSession session;
    auto reply = session.home.model->liveReply();
    session.actor->submit("go", {}, SubmitMode::auto_);
    reply->yield(Event::thinkingDelta("hmm"));
    // Holds the stop back until the turn has set a timer on the session's clock, so that it does
    // not arrive before the turn is under way.
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout));
    session.actor->cancelTurn();
    // The title and the collapsed state are read from one snapshot, and the poll goes on while no
    // thinking card exists.
    ASSERT_TRUE(eventually([&] {
        const auto snapshot = session.snapshot();
        for (const Scrollback::Card& shown : snapshot->scrollback)
            if (shown->kind == ScrollbackEntryKind::thinking)
                return shown->title == "Thought" && shown->isCollapsed;
        return false;
    }));
    // The order matters: once the turn has let go of the actor, running the pending work would
    // deliver a notification it had queued. Checked earlier, the list could be empty only because
    // nothing had been delivered yet.
    EXPECT_TRUE(session.releaseActor());
    session.home.mainThread->runPending();
    EXPECT_TRUE(session.home.turnNotifications->calls().empty());
}

} // namespace
