// Turns that end without a whole answer, and turns that carry one very large call, over the real HTTP
// client and a scripted server on 127.0.0.1: what the server is sent next, read where it arrives.
#include "Engine/Session/HttpTurnSession.hpp"

#include "Engine/Context/ModelContextWindow.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The messages of a request as "role:content", the system prompt left out.
std::vector<std::string> spoken(const Json& messages) {
    std::vector<std::string> shape;
    for (const Json& message : messages)
        if (jsonString(message, "role") != "system")
            shape.push_back(jsonString(message, "role") + ":" + jsonString(message, "content"));
    return shape;
}

// A reply that streams `text` and then stays open, as a model still writing.
FakeReply endlessAnswer(const std::string& text) {
    FakeReply reply =
        FakeReply::streamed({sseEvent(contentChunk(text))}, {{"Content-Type", "text/event-stream"}});
    reply.chunkDelay = 10ms;
    reply.keepOpenWith = ": ping\n\n";
    return reply;
}

TEST(CutTurn, AStoppedAnswerIsSentAsShownWithANoteAndTheNextPromptStandsAlone) {
    HttpTurnSession session;
    session.server.enqueue(endlessAnswer("Partial ans"));
    session.actor->submit("stream please", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout)) << "the first text arrived";
    session.actor->cancelTurn();
    ASSERT_TRUE(session.settles());

    session.server.enqueue(streamedAnswer("Hello."));
    ASSERT_TRUE(session.prompt("say hello"));
    const std::vector<std::string> expected{"user:stream please",
                                            "assistant:Partial ans\n\n[The user stopped this answer here.]",
                                            "user:say hello"};
    EXPECT_EQ(spoken(session.sentMessages(1)), expected);
    // The note is for the model: the window shows the answer as it stood and the turn's own end.
    EXPECT_EQ(session.cardBodies(ScrollbackEntryKind::assistant),
              (std::vector<std::string>{"Partial ans", "Hello."}));

    ASSERT_TRUE(session.reopen());
    EXPECT_EQ(session.cardBodies(ScrollbackEntryKind::assistant),
              (std::vector<std::string>{"Partial ans", "Hello."}));
    session.server.enqueue(streamedAnswer("Again."));
    ASSERT_TRUE(session.prompt("once more"));
    std::vector<std::string> reopened = expected;
    reopened.insert(reopened.end(), {"assistant:Hello.", "user:once more"});
    EXPECT_EQ(spoken(session.sentMessages(2)), reopened);
}

TEST(CutTurn, AStopBeforeAnyTextIsSentAsANoteAlone) {
    HttpTurnSession session;
    FakeReply silent = FakeReply::streamed({": waiting\n\n"}, {{"Content-Type", "text/event-stream"}});
    silent.chunkDelay = 10ms;
    silent.keepOpenWith = ": ping\n\n";
    session.server.enqueue(silent);
    session.actor->submit("stream please", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.server.waitForRequests(1, realTimeout));
    session.actor->cancelTurn();
    ASSERT_TRUE(session.settles());

    session.server.enqueue(streamedAnswer("Hello."));
    ASSERT_TRUE(session.prompt("say hello"));
    EXPECT_EQ(
        spoken(session.sentMessages(1)),
        (std::vector<std::string>{"user:stream please",
                                  "assistant:[The user stopped this reply before any answer was written.]",
                                  "user:say hello"}));
}

// How many tokens a request's body stands for, as the session estimates a conversation: about four
// characters a token, so a body's bytes over three are more than that.
std::int64_t tokensAtMost(const RecordedRequest& request) {
    return static_cast<std::int64_t>(request.body.size()) / 3;
}

TEST(CutTurn, AfterAOneMegabyteCallLaterRequestsFitAModelOf128kContext) {
    HttpTurnSession session;
    // A model the session knows no window for: the default 128k context.
    session.actor->setModel("local-coder");
    const std::int64_t target = ModelContextWindow::autoCompactTarget("local-coder", 8192, 85);
    ASSERT_EQ(target, 96'736);
    const std::string content(1 << 20, 'x');
    const Json arguments{{"key", "big"}, {"content", content}};
    const Json call{
        {"choices",
         Json::array({Json{{"index", 0},
                           {"delta",
                            {{"tool_calls", Json::array({Json{{"index", 0},
                                                              {"id", "call_big"},
                                                              {"function",
                                                               {{"name", HeldTool::defaultName},
                                                                {"arguments", arguments.dump()}}}}})}}},
                           {"finish_reason", "tool_calls"}}})}};
    session.server.enqueue(FakeReply::withBody(200, sseEvent(call.dump()) + sseEvent("[DONE]"),
                                               {{"Content-Type", "text/event-stream"}}));
    session.server.enqueue(streamedAnswer("Wrote it."));
    session.server.enqueue(streamedAnswer("Next done."));
    session.tool->release("big");
    // A megabyte through the stream, the history and compaction takes a while under a thread checker
    // on a busy machine; only a hang fails here.
    constexpr std::chrono::minutes bigTurn{3};
    ASSERT_TRUE(session.prompt("write the big file", bigTurn));
    ASSERT_TRUE(session.prompt("next", bigTurn));

    const std::vector<RecordedRequest> requests = session.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_LT(tokensAtMost(requests[i]), target)
            << "request " << i << ": " << requests[i].body.size() << " bytes";
        // The call stays, with its result, and says what it wrote to.
        EXPECT_NE(requests[i].body.find("call_big"), std::string::npos);
        EXPECT_NE(requests[i].body.find("characters omitted"), std::string::npos);
    }
    // Whatever compaction says of itself is true.
    for (const std::string& body : session.cardBodies(ScrollbackEntryKind::system)) {
        if (body.find("fit budget") == std::string::npos)
            continue;
        const std::size_t arrow = body.find(" → ");
        ASSERT_NE(arrow, std::string::npos) << body;
        EXPECT_LE(std::stoll(body.substr(arrow + std::string_view(" → ").size())), target) << body;
    }
}

} // namespace
