// Chat templates of several open models (Gemma's, Mistral's under llama.cpp --jinja and vLLM) refuse a
// conversation whose user and assistant messages do not take turns. However a turn ends, the next
// prompt's request is one they accept.
#include "Engine/Session/HttpTurnSession.hpp"
#include "support/ChatStreamReplies.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const std::vector<HttpHeader> eventStream{{"Content-Type", "text/event-stream"}};

// The rule as those templates apply it: a system message only first; a tool result only after the
// calls it answers (or another result); leaving those out and the assistant messages that make calls,
// user and assistant alternate, the user first.
std::optional<std::string> brokenAlternation(const Json& messages) {
    // Starts at "user" and flips on a plain user or assistant message. For user, assistant with
    // calls, tool, assistant, it becomes "assistant" at the first message, stays so through the
    // call and its result, and the last message matches it.
    std::string expected = "user";
    // Empty until a message has been looked at, so a conversation that opens with a tool result is
    // refused.
    std::string before;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Json& message = messages[i];
        const std::string role = jsonString(message, "role");
        const bool calls = message.contains("tool_calls");
        const std::string placed = role + " at " + std::to_string(i);
        if (role == "system" && i > 0)
            return "System message must be at the beginning (" + placed + ")";
        if (role == "tool" && before != "calls" && before != "tool")
            return "Tool results must follow the calls they answer (" + placed + ")";
        // An assistant message with calls is kept as "calls" rather than by its role, so a tool
        // result after a plain assistant answer is refused, while several results in a row pass.
        before = calls ? "calls" : role;
        if (role == "system" || role == "tool" || calls)
            continue;
        // System, user, user stops here: the first user message moves the expectation to
        // "assistant", and the second is reported as "user at 2".
        if (role != expected)
            return "Conversation roles must alternate user/assistant/user/assistant/... (" + placed + ")";
        expected = expected == "user" ? "assistant" : "user";
    }
    return std::nullopt;
}

FakeReply sse(const std::string& body) {
    return FakeReply::withBody(200, body, eventStream);
}

// The whole call arrives in one event, and the finish reason follows in a second event with an
// empty delta. The id is fixed, so a reply built here carries a single call.
FakeReply callOf(const std::string& tool, const std::string& arguments) {
    const Json call{{"index", 0},
                    {"id", "call_1"},
                    {"type", "function"},
                    {"function", {{"name", tool}, {"arguments", arguments}}}};
    const Json calls{
        {"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", Json::array({call})}}}}})}};
    const Json end{
        {"choices",
         Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})}};
    return sse(sseEvent(calls.dump()) + sseEvent(end.dump()) + sseEvent("[DONE]"));
}

// The key "k" is the one playMeanwhile waits for and releases, so the two must change together.
FakeReply heldProbeCall() {
    return callOf(std::string(HeldTool::defaultName), R"({"key":"k"})");
}

FakeReply serverError(int status, const std::string& message) {
    return FakeReply::withBody(status, Json{{"error", {{"message", message}}}}.dump(),
                               {{"Content-Type", "application/json"}});
}

// What the user does while the first prompt's turn runs.
enum class Meanwhile {
    nothing,
    stopOnceAnswering,
    stopWhileTheCallRuns,
    promptWhileTheCallRuns,
    letTheCallRun
};

struct TurnEnding {
    const char* name;
    // The server's replies to the first prompt's requests, in order.
    std::vector<FakeReply> replies;
    // Must suit the replies: the choices that wait for a call need a reply making the held call,
    // or playMeanwhile gives up and the test fails.
    Meanwhile meanwhile;
    AgentRuntimeState firstState;
};

std::vector<TurnEnding> endings() {
    FakeReply cut = FakeReply::streamed({sseEvent(contentChunk("Half an"))}, eventStream);
    cut.ending = FakeReply::Ending::cut;
    const std::string overflow = "This model's maximum context length is 8192 tokens";
    return {
        {"completed", {streamedAnswer("First answer.")}, Meanwhile::nothing, AgentRuntimeState::completed},
        {"failed with the server's error",
         {serverError(500, "boom")},
         Meanwhile::nothing,
         AgentRuntimeState::failed},
        {"failed as too long, after the retry",
         {serverError(400, overflow), serverError(400, overflow)},
         Meanwhile::nothing,
         AgentRuntimeState::failed},
        {"cut off mid-answer", {cut}, Meanwhile::nothing, AgentRuntimeState::failed},
        {"an empty reply", {sse(sseEvent("[DONE]"))}, Meanwhile::nothing, AgentRuntimeState::completed},
        {"cut short at the length limit",
         {sse(sseEvent(contentChunk("The first half", "length")) + sseEvent("[DONE]"))},
         Meanwhile::nothing,
         AgentRuntimeState::completed},
        {"stopped while answering",
         {openAnswerStream({"Half an"}, std::chrono::milliseconds(10))},
         Meanwhile::stopOnceAnswering,
         AgentRuntimeState::idle},
        {"stopped while its call runs",
         {heldProbeCall()},
         Meanwhile::stopWhileTheCallRuns,
         AgentRuntimeState::idle},
        {"a prompt typed while its call runs",
         {heldProbeCall(), streamedAnswer("Both done.")},
         Meanwhile::promptWhileTheCallRuns,
         AgentRuntimeState::completed},
        {"a call refused, then the answer",
         {callOf("no_such_tool", "{}"), streamedAnswer("That tool is missing.")},
         Meanwhile::nothing,
         AgentRuntimeState::completed},
        {"failed after its call ran",
         {heldProbeCall(), serverError(500, "boom")},
         Meanwhile::letTheCallRun,
         AgentRuntimeState::failed},
    };
}

// Acts on the running turn once it has reached a visible point, so a stop or a prompt can't land
// too early. False means that point was not seen in the time eventually allows.
bool playMeanwhile(HttpTurnSession& session, Meanwhile meanwhile) {
    switch (meanwhile) {
    case Meanwhile::nothing:
        return true;
    case Meanwhile::stopOnceAnswering:
        if (!eventually([&] {
                const std::vector<std::string> answers = session.cardBodies(ScrollbackEntryKind::assistant);
                // The partial text has to be on its card before the stop, or the row would test a
                // stop with nothing said yet. back() needs the emptiness check first.
                return !answers.empty() && answers.back() == "Half an";
            }))
            return false;
        session.actor->cancelTurn();
        return true;
    case Meanwhile::stopWhileTheCallRuns:
        // HeldTool notes the key as started just before it waits at its gate, so the call is under
        // way and unfinished when the stop arrives.
        if (!eventually([&] { return session.tool->started("k"); }))
            return false;
        session.actor->cancelTurn();
        return true;
    case Meanwhile::promptWhileTheCallRuns:
    case Meanwhile::letTheCallRun:
        if (!eventually([&] { return session.tool->started("k"); }))
            return false;
        // The interjection goes in before the release: while the call is held the turn is still
        // open, so the prompt falls within it.
        if (meanwhile == Meanwhile::promptWhileTheCallRuns)
            session.actor->interject("and this too", {});
        session.tool->release("k");
        return true;
    }
    return false;
}

TEST(TurnOrder, HoweverATurnEndsTheNextRequestKeepsUserAndAssistantTakingTurns) {
    for (TurnEnding& ending : endings()) {
        SCOPED_TRACE(ending.name);
        HttpTurnSession session;
        // The judge and the replies go in before the first submit, so they are in place when its
        // request is sent.
        session.judgeRequests(brokenAlternation, ending.replies);

        session.actor->submit("first", {}, SubmitMode::auto_);
        ASSERT_TRUE(playMeanwhile(session, ending.meanwhile));
        ASSERT_TRUE(session.settles());
        EXPECT_EQ(session.snapshot()->state, ending.firstState);

        ASSERT_TRUE(session.prompt("next"));
        EXPECT_EQ(session.objections(), std::vector<std::string>{});
        EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::completed);
        // No scripted reply above holds this text, so it shows that the second prompt got an
        // answer of its own.
        EXPECT_EQ(session.cardBodies(ScrollbackEntryKind::assistant).back(), "Answered.");
        // Nothing said is lost: every prompt reaches the model.
        const std::string sent = session.sentMessages(session.server.requests().size() - 1).dump();
        // Looks in the last request recorded, so "first" has to survive there as history even when
        // its own turn failed or was stopped.
        for (const char* prompt : {"first", "next"})
            EXPECT_NE(sent.find(prompt), std::string::npos) << prompt << " in " << sent;
    }
}

} // namespace
