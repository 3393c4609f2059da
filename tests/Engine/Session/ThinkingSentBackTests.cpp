// DeepSeek's thinking mode refuses an assistant message with calls unless its reasoning comes back in
// "reasoning_content", the member it was given in. A server that gave its reasoning in another member
// is never sent that one.
#include "Engine/Session/HttpTurnSession.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const std::vector<HttpHeader> eventStream{{"Content-Type", "text/event-stream"}};

std::string reasoningChunk(const std::string& field, const std::string& text) {
    return Json{{"choices", Json::array({{{"index", 0}, {"delta", {{field, text}}}}})}}.dump();
}

// The reasoning, then one call of read_file.
FakeReply reasonedCall(const std::string& field) {
    const Json call{{"index", 0},
                    {"id", "call_1"},
                    {"type", "function"},
                    {"function", {{"name", "read_file"}, {"arguments", R"({"target_file":"notes.txt"})"}}}};
    const Json calls{
        {"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", Json::array({call})}}}}})}};
    const Json end{
        {"choices",
         Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})}};
    return FakeReply::withBody(200,
                               sseEvent(reasoningChunk(field, "Let me read the notes.")) +
                                   sseEvent(calls.dump()) + sseEvent(end.dump()) + sseEvent("[DONE]"),
                               eventStream);
}

FakeReply reasonedAnswer(const std::string& field) {
    return FakeReply::withBody(200,
                               sseEvent(reasoningChunk(field, "Now answer.")) +
                                   sseEvent(contentChunk("The notes say alpha.", "stop")) +
                                   sseEvent("[DONE]"),
                               eventStream);
}

// DeepSeek's rule, in its words.
std::optional<std::string> wantsReasoningBack(const Json& messages) {
    for (const Json& message : messages)
        if (message.contains("tool_calls") && !message.value("reasoning_content", Json()).is_string())
            return "The reasoning_content in the thinking mode must be passed back to the API.";
    return std::nullopt;
}

// A server that takes no member it does not know, in vLLM's words.
std::optional<std::string> refusesReasoningContent(const Json& messages) {
    for (const Json& message : messages)
        if (message.contains("reasoning_content"))
            return "Extra inputs are not permitted: messages.reasoning_content";
    return std::nullopt;
}

// The "reasoning_content" of each assistant message with calls, "(none)" where it has none.
std::vector<std::string> reasoningSentWithCalls(const Json& messages) {
    std::vector<std::string> sent;
    for (const Json& message : messages)
        if (message.contains("tool_calls"))
            sent.push_back(message.value("reasoning_content", std::string("(none)")));
    return sent;
}

TEST(ThinkingSentBack, GoesBackWithTheCallsOnlyInTheMemberItCameIn) {
    const struct {
        const char* name;
        std::string field;
        ConversationRule rule;
        std::string sentBack;
    } cases[] = {
        {"reasoning_content, to a server that wants it back", "reasoning_content", wantsReasoningBack,
         "Let me read the notes."},
        {"reasoning, to a server that takes no member it does not know", "reasoning", refusesReasoningContent,
         "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTurnSession session;
        std::ofstream(std::filesystem::path(session.home.workspace) / "notes.txt", std::ios::binary)
            << "alpha\n";
        session.judgeRequests(c.rule, {reasonedCall(c.field), reasonedAnswer(c.field)});

        ASSERT_TRUE(session.prompt("read the notes"));
        EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::completed);
        EXPECT_EQ(session.cardBodies(ScrollbackEntryKind::assistant).back(), "The notes say alpha.");
        EXPECT_EQ(reasoningSentWithCalls(session.sentMessages(1)), std::vector<std::string>{c.sentBack});

        // Stored with the reply, so a reopened session sends it back as well.
        ASSERT_TRUE(session.reopen());
        ASSERT_TRUE(session.prompt("again"));
        EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::completed);
        EXPECT_EQ(reasoningSentWithCalls(session.sentMessages(2)), std::vector<std::string>{c.sentBack});
        EXPECT_EQ(session.objections(), std::vector<std::string>{});
        const std::vector<Json> history = session.history();
        const auto called =
            std::ranges::find_if(history, [](const Json& line) { return line.contains("tool_calls"); });
        ASSERT_NE(called, history.end());
        EXPECT_EQ(jsonString(*called, "thinking_field"), c.field);
    }
}

} // namespace
