// A connection that breaks after the answer's end has been read (a reset, a chunked body cut before its
// last chunk) takes nothing away: the turn completes, the answer is stored and sent again with the next
// prompt. A break before the end still fails the turn.
#include "Engine/Session/HttpTurnSession.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const std::string usageChunk = R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}})";

struct BreakCase {
    const char* name;
    std::vector<std::string> chunks;
    FakeReply::Ending ending;
    // Whether the answer's end arrived before the break.
    bool ended;
};

TEST(ConnectionBreak, AfterTheAnswersEndTheTurnCompletesAndBeforeItTheTurnFails) {
    const std::string text = "Whole answer.";
    const BreakCase cases[] = {
        {"finish reason, then a reset",
         {sseEvent(contentChunk(text)), sseEvent(contentChunk("", "stop"))},
         FakeReply::Ending::reset,
         true},
        {"finish reason and usage, then the body cut before its last chunk",
         {sseEvent(contentChunk(text, "stop")), sseEvent(usageChunk)},
         FakeReply::Ending::cut,
         true},
        // No finish reason here: only the end marker says the answer is whole.
        {"the end marker, then the body cut before its last chunk",
         {sseEvent(contentChunk(text)), sseEvent("[DONE]")},
         FakeReply::Ending::cut,
         true},
        {"the end marker without its line end, then a reset",
         {sseEvent(contentChunk(text)), "data: [DONE]"},
         FakeReply::Ending::reset,
         true},
        {"no end, then the body cut", {sseEvent(contentChunk(text))}, FakeReply::Ending::cut, false},
        {"no end, then a reset", {sseEvent(contentChunk(text))}, FakeReply::Ending::reset, false},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTurnSession session;
        FakeReply broken = FakeReply::streamed(c.chunks, {{"Content-Type", "text/event-stream"}});
        broken.ending = c.ending;
        session.server.enqueue(broken);
        session.server.enqueue(streamedAnswer("Second answer."));

        ASSERT_TRUE(session.prompt("go"));
        // The turn's end is written to the chat history just after it is shown.
        const auto turnEndsWritten = [&](const std::string& state) {
            return eventually([&] {
                const std::vector<std::string> states = session.turnStates();
                return !states.empty() && states.back() == state;
            });
        };
        const std::vector<std::string> errors = session.cardBodies(ScrollbackEntryKind::error);
        if (c.ended) {
            EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::completed);
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_TRUE(turnEndsWritten("completed"));
            EXPECT_EQ(session.historyShape(),
                      (std::vector<std::string>{"system", "user:go", "assistant:" + text}));
        } else {
            EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::failed);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors.front(), "The server closed the connection before the answer ended.");
            EXPECT_TRUE(turnEndsWritten("failed"));
        }

        ASSERT_TRUE(session.prompt("again"));
        EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::completed);
        const Json sent = session.sentMessages(1);
        ASSERT_TRUE(sent.is_array());
        const bool answerSent = std::ranges::any_of(sent, [&](const Json& message) {
            return jsonString(message, "role") == "assistant" && jsonString(message, "content") == text;
        });
        EXPECT_EQ(answerSent, c.ended) << sent.dump();
    }
}

} // namespace
