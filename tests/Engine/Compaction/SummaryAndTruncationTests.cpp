/*
 * Checks the steps that remove messages: replacing older turns with one summary message, keeping
 * just a shortened tail, and dropping calls or results that have lost their partner. The first two
 * choose a cut and move it back when it falls among the results of a call; what still ends up
 * unpaired is removed. Summary text comes from a caller's writer or, without one or when it
 * throws, from short lines quoting the older messages. The last test follows a conversation
 * through `prepareForRequest`, where calls with unreadable arguments are dealt with before
 * sending.
 */
#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/TextBudget.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Engine/FixedDate.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using kestrune::testkit::now;

// A system message and `count` numbered turns, alternating user and assistant.
std::vector<ConversationMessage> turns(std::size_t count, std::size_t length = 20) {
    std::vector<ConversationMessage> messages{systemMessage("rules")};
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = "m" + std::to_string(i) + " " + std::string(length, 'x');
        ConversationMessage message = i % 2 == 0 ? userMessage(text) : assistantMessage(text);
        // The number in the id is the position among the turns; in the full list the message
        // stands one further on, after the system message.
        message.id = "m" + std::to_string(i);
        messages.push_back(std::move(message));
    }
    return messages;
}

// An answer calling "a", "b" and "c", then their results "A", "B" and "C".
void appendToolRound(std::vector<ConversationMessage>& messages) {
    messages.push_back(assistantMessage("", {toolCall("a"), toolCall("b"), toolCall("c")}));
    for (const std::string id : {"a", "b", "c"})
        messages.push_back(toolResult(id, uppercased(id)));
}

std::vector<std::string> ids(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> out;
    for (const ConversationMessage& message : messages)
        out.push_back(message.id);
    return out;
}

// The lines of a summary message, between its fixed opening and the "Preserve:" line.
std::vector<std::string> summaryLinesOf(const ConversationMessage& summary) {
    // The 10 is the length of "history." and its two line breaks. Call this only with a generated
    // summary, which has both markers.
    const std::size_t start = summary.content.find("history.\n\n") + 10;
    const std::size_t end = summary.content.find("\n\nPreserve: ");
    return splitLines(summary.content.substr(start, end - start));
}

TEST(SummarizeOlderTurns, ShortConversationsStayAsTheyAre) {
    // Eleven messages: after the system message exactly the ten to keep are left, so there is
    // nothing to summarise.
    const std::vector<ConversationMessage> messages = turns(10);
    EXPECT_EQ(CompactionEngine::summarizeOlderTurns(messages, 10, "", now), messages);
}

TEST(SummarizeOlderTurns, KeepsSystemSummaryAndRecentMessages) {
    const std::vector<ConversationMessage> result =
        CompactionEngine::summarizeOlderTurns(turns(29), 10, "  keep the plan  ", now);
    // 30 messages with the system one: the cut is at index 20, after 19 older turns.
    ASSERT_EQ(result.size(), 12u);
    EXPECT_EQ(result[0].id, "system");
    const ConversationMessage& summary = result[1];
    EXPECT_TRUE(summary.isSynthetic);
    EXPECT_EQ(summary.role, MessageRole::user);
    EXPECT_TRUE(isUuid(summary.id) && summary.id == uppercased(summary.id));
    EXPECT_EQ(summary.createdAt, now);
    EXPECT_TRUE(startsWith(summary.content,
                           "<compacted-history>\nConversation was auto-compacted to fit the model context "
                           "window.\nOlder turns (19 messages) summarized below. Prefer this over inventing "
                           "history.\n\nuser: m0 "));
    EXPECT_TRUE(endsWith(summary.content, "\n\nPreserve: keep the plan\n</compacted-history>"));
    EXPECT_EQ(summaryLinesOf(summary).size(), 19u);
    EXPECT_EQ(result[2].id, "m19");
    EXPECT_EQ(result[11].id, "m28");
}

TEST(SummarizeOlderTurns, CutMovesBackOverToolResults) {
    // The indices are 0 for the system message, 1 to 17 for the turns, 18 for the calls, 19 to 21
    // for their results and 22 to 30 for the turns added below.
    std::vector<ConversationMessage> messages = turns(17);
    appendToolRound(messages);
    for (const ConversationMessage& message : turns(9))
        if (message.role != MessageRole::system)
            messages.push_back(message);
    // 31 messages: index 21 is the last result; the cut falls back to the call at index 18.
    const std::vector<ConversationMessage> result =
        CompactionEngine::summarizeOlderTurns(messages, 10, "", now);
    // Moving the cut back keeps 13 messages where 10 were asked for. Left at 21, it would keep
    // result "C" and summarise the call it answers.
    ASSERT_EQ(result.size(), 2u + 13u);
    EXPECT_EQ(result[2].toolCalls.size(), 3u);
    EXPECT_NE(result[1].content.find("Older turns (17 messages)"), std::string::npos);
    // An empty focus gives this default line.
    EXPECT_NE(
        result[1].content.find("\n\nPreserve: Recent task state, decisions, file paths, and open work."),
        std::string::npos);
    EXPECT_TRUE(unpairedToolMessages(result).empty());
}

TEST(SummarizeOlderTurns, DropsResultsWhoseCallWasSummarised) {
    // A prompt typed during the tool round sits between the call and its result.
    std::vector<ConversationMessage> messages{
        systemMessage("rules"),   userMessage("go"),    assistantMessage("", {toolCall("x")}),
        userMessage("also this"), toolResult("x", "X"), assistantMessage("done")};
    for (const ConversationMessage& message : turns(4))
        if (message.role != MessageRole::system)
            messages.push_back(message);
    // Ten messages with seven to keep put the cut at index 3, on the typed prompt. That is no tool
    // result, so the cut does not move back, the call at index 2 is summarised and its result at
    // index 4 has to go: six are kept instead of seven.
    const std::vector<ConversationMessage> result =
        CompactionEngine::summarizeOlderTurns(messages, 7, "", now);
    EXPECT_EQ(ids(result).size(), 2u + 6u);
    EXPECT_EQ(result[2].content, "also this");
    EXPECT_EQ(result[3].content, "done");
    EXPECT_TRUE(unpairedToolMessages(result).empty());
}

TEST(SummarizeOlderTurns, EarlierSummariesAreQuotedShortened) {
    // Opening tag and synthetic flag are both set here, while the next message has the tag but not
    // the flag and is quoted as an ordinary prompt.
    ConversationMessage earlier = userMessage("<compacted-history>\n" + std::string(5'000, 'p'));
    earlier.isSynthetic = true;
    ConversationMessage typed = userMessage("<compacted-history> typed by the user");
    // A prior summary gets up to 2,000 characters where other messages get 400, so more of what it
    // already condenses survives the next round.
    EXPECT_EQ(CompactionEngine::summaryLines(std::vector{earlier, typed}),
              "prior-summary: " + CompactionEngine::truncateMiddle(earlier.content, 2'000) +
                  "\nuser: <compacted-history> typed by the user");
}

TEST(SummarizeOlderTurns, SnippetsAreOneLineOfAtMost400Characters) {
    // One message for each way a snippet is formed: line breaks and image data replaced, calls
    // named where there is no text, a long text cut, an empty text, and a cut counted in
    // characters instead of bytes.
    const std::vector<ConversationMessage> older{
        userMessage("line one\nline two data:image/png;base64,AAAA tail"),
        assistantMessage("", {toolCall("1", "read_file"), toolCall("2", "grep")}),
        toolResult("1", std::string(1'000, 'r')),
        assistantMessage(""),
        userMessage(multiByteText(500)),
    };
    const std::vector<std::string> expected{
        "user: line one line two [image data omitted] tail",
        "assistant: [tool calls: read_file, grep]",
        "tool: " + std::string(400, 'r'),
        "assistant: ",
        "user: " + multiByteText(400),
    };
    EXPECT_EQ(splitLines(CompactionEngine::summaryLines(older)), expected);
}

TEST(SummarizeOlderTurns, LinesStopAtTheirTotal) {
    ConversationMessage earlier = userMessage("<compacted-history>\nshort");
    earlier.isSynthetic = true;
    std::vector<ConversationMessage> older{earlier};
    // "user: " and 394 letters: 400 characters, 401 with the line break.
    for (int i = 0; i < 100; ++i)
        older.push_back(userMessage(std::string(394, 'u')));
    older.push_back(earlier);
    const std::string lines = CompactionEngine::summaryLines(older);
    // The prior summary's 40 characters count; then 59 lines fit: 40 + 58 × 401 + 400 <= 24,000.
    // Nothing after the first line that does not fit is added, not even a prior summary.
    std::size_t userLines = 0;
    for (const std::string& line : splitLines(lines))
        userLines += startsWith(line, "user: ") ? 1 : 0;
    // After 59 lines the total is 23,698 characters; the next would add 401 and pass 24,000.
    EXPECT_EQ(userLines, 59u);
    // The closing prior summary would have fitted in the 302 characters left, yet it is not there.
    EXPECT_TRUE(endsWith(lines, std::string(394, 'u')));
    EXPECT_LE(graphemeCount(lines), 24'000u);
}

TEST(SummarizeOlderTurns, WriterReplacesTheLinesAndFallsBackWhenItFails) {
    std::size_t olderSeen = 0;
    // The writer is handed the older turns and the focus, and what it returns takes the place of
    // the quoted lines; the opening and the "Preserve:" line are still put around it.
    const CompactionEngine::SummaryWriter writer = [&](std::span<const ConversationMessage> older,
                                                       std::string_view focus) {
        olderSeen = older.size();
        return "written for " + std::string(focus);
    };
    const std::vector<ConversationMessage> written =
        CompactionEngine::summarizeOlderTurns(turns(29), 10, "the plan", now, writer);
    EXPECT_EQ(olderSeen, 19u);
    EXPECT_NE(written[1].content.find("history.\n\nwritten for the plan\n\nPreserve: the plan"),
              std::string::npos);

    // An exception from the writer does not reach the caller: it is logged to stderr and the
    // quoted lines are used, so an unreachable model does not stop a compaction.
    const CompactionEngine::SummaryWriter failing = [](std::span<const ConversationMessage>,
                                                       std::string_view) -> std::string {
        throw std::runtime_error("model unreachable");
    };
    // Capturing starts just before the call, and reading the log ends it, so later output goes to
    // stderr again.
    testing::internal::CaptureStderr();
    const std::vector<ConversationMessage> fallback =
        CompactionEngine::summarizeOlderTurns(turns(29), 10, "the plan", now, failing);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fallback[1].content,
              CompactionEngine::summarizeOlderTurns(turns(29), 10, "the plan", now)[1].content);
    EXPECT_NE(log.find("model unreachable"), std::string::npos);
}

TEST(HardTruncate, SharesTheTargetAmongTheLastMessages) {
    const std::vector<ConversationMessage> messages = turns(10, 20'000);
    struct Case {
        std::int64_t target;
        std::int64_t budget;
    };
    // The target times three is divided by the kept messages plus one: 10,000 × 3 / 5 = 6,000
    // characters. For 1,000 that would be 600, so the minimum of 2,000 applies.
    for (const Case c : {Case{10'000, 6'000}, Case{1'000, 2'000}}) {
        const std::vector<ConversationMessage> result =
            CompactionEngine::hardTruncate(messages, c.target, now);
        ASSERT_EQ(result.size(), 6u);
        EXPECT_EQ(result[0].id, "system");
        EXPECT_EQ(result[1].content, CompactionEngine::emergencyNote);
        EXPECT_TRUE(result[1].isSynthetic);
        // Result index 2 is message index 7 of the original eleven, the first of the last four.
        for (std::size_t i = 2; i < 6; ++i)
            EXPECT_EQ(result[i].content, CompactionEngine::truncateMiddle(messages[i + 5].content, c.budget));
    }
}

TEST(HardTruncate, CutsSystemImagesAndThinking) {
    ConversationMessage thinker = assistantMessage("answer", {toolCall("k")});
    thinker.thinking = "hmm";
    ConversationMessage pasted = userMessage("see data:image/png;base64,AAAA",
                                             {MessageContentPart::text(std::string(3'000, 't')),
                                              MessageContentPart::imageURL("data:image/png;base64,AAAA"),
                                              MessageContentPart::imageURL("https://example.com/a.png")});
    // With three messages after the system one, the whole conversation is the tail and nothing is
    // left out; the note is still added, hence five.
    const std::vector<ConversationMessage> result = CompactionEngine::hardTruncate(
        {systemMessage(std::string(30'000, 's')), pasted, thinker, toolResult("k", "K")}, 1'000, now);
    ASSERT_EQ(result.size(), 5u);
    // The system message has a limit of its own, 20,000 characters, apart from the 2,000 each kept
    // message gets here.
    EXPECT_EQ(result[0].content, CompactionEngine::truncateMiddle(std::string(30'000, 's'), 20'000));
    EXPECT_EQ(result[2].content, "see [image data omitted]");
    // Part texts are cut like content. The placeholder takes the inline image's place, and the
    // remote image stays.
    const std::vector<MessageContentPart> parts{
        MessageContentPart::text(CompactionEngine::truncateMiddle(std::string(3'000, 't'), 2'000)),
        MessageContentPart::text("[image omitted — context full]"),
        MessageContentPart::imageURL("https://example.com/a.png")};
    EXPECT_EQ(result[2].parts, parts);
    // Thinking goes entirely, while the call stays because its result is kept after it.
    EXPECT_FALSE(result[3].thinking.has_value());
    EXPECT_EQ(result[3].toolCalls.size(), 1u);
}

TEST(HardTruncate, KeptTailNeverStartsWithOrphanResults) {
    std::vector<ConversationMessage> messages = turns(6);
    // The calls sit at index 7 of twelve messages, so the last four are the three results and the
    // prompt added next.
    appendToolRound(messages);
    messages.push_back(userMessage(std::string(8'000, 'n')));
    const std::vector<ConversationMessage> result = CompactionEngine::hardTruncate(messages, 10'000, now);
    // The last four begin with results: the tail reaches back to their call.
    ASSERT_EQ(result.size(), 2u + 5u);
    EXPECT_EQ(result[2].toolCalls.size(), 3u);
    EXPECT_EQ(result[3].content, "A");
    EXPECT_TRUE(unpairedToolMessages(result).empty());
    // Five kept messages share the target: 10,000 × 3 / 6 characters each.
    EXPECT_EQ(result[6].content, CompactionEngine::truncateMiddle(std::string(8'000, 'n'), 5'000));
}

TEST(ToolPairs, UnpairedCallsAndResultsGo) {
    struct Case {
        std::string name;
        std::vector<ConversationMessage> messages;
        std::vector<std::string> keptIds;
    };
    ConversationMessage missingId = toolResult("", "?");
    missingId.toolCallId.reset();
    // Order counts: a result pairs only with a call before it. A reply that loses its calls stays
    // if it has text and goes if it is left empty, as the second and third rows show.
    const std::vector<Case> cases{
        {"paired", {assistantMessage("", {toolCall("a")}), toolResult("a", "A")}, {"assistant", "result-a"}},
        {"result before its call", {toolResult("a", "A"), assistantMessage("", {toolCall("a")})}, {}},
        {"call without result, with text",
         {assistantMessage("text", {toolCall("a")}), userMessage("u")},
         {"assistant", "user"}},
        {"result without any call id",
         {assistantMessage("t", {toolCall("a")}), missingId, toolResult("a", "A")},
         {"assistant", "result-a"}},
        {"one of two calls answered",
         {assistantMessage("", {toolCall("a"), toolCall("b")}), toolResult("b", "B")},
         {"assistant", "result-b"}},
    };
    for (const Case& c : cases) {
        const std::vector<ConversationMessage> kept = CompactionEngine::keepToolPairs(c.messages);
        EXPECT_EQ(ids(kept), c.keptIds) << c.name;
        EXPECT_TRUE(unpairedToolMessages(kept).empty()) << c.name;
    }
    // The ids above show that the reply was kept but not which of its calls, so that is checked
    // here.
    const std::vector<ConversationMessage> partial = CompactionEngine::keepToolPairs(
        {assistantMessage("", {toolCall("a"), toolCall("b")}), toolResult("b", "B")});
    ASSERT_EQ(partial[0].toolCalls.size(), 1u);
    EXPECT_EQ(partial[0].toolCalls[0].id, "b");
}

// Calls that share an id (a server that numbers calls per reply, or reuses one) pair with results by
// count: each call needs a result of its own, and the request never carries a call left unanswered.
TEST(ToolPairs, CallsThatShareAnIdPairByCount) {
    const auto call = [](const std::string& id, const std::string& name) { return toolCall(id, name); };
    const auto result = [](const std::string& id, const std::string& text) {
        ConversationMessage message = toolResult(id, text);
        // Results that answer the same call id would otherwise get the same message id.
        message.id = "result-" + text;
        return message;
    };
    // Each kept message as "<role>:<calls or text>".
    const auto shape = [](const std::vector<ConversationMessage>& messages) {
        std::vector<std::string> out;
        for (const ConversationMessage& message : messages) {
            std::string line = std::string(rawValue(message.role)) + ":";
            for (const ToolCallSpec& each : message.toolCalls)
                line += each.id + "/" + each.name + " ";
            line += message.role == MessageRole::tool ? message.content : "";
            out.push_back(line);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<ConversationMessage> messages;
        std::vector<std::string> kept;
        // A compaction while the last reply's round runs: its calls without results are awaited.
        bool compacting = false;
    };
    // When two calls of one reply share an id and one result comes, the first call takes it and
    // the second goes; a second result for a single call goes as well. When the id comes back in a
    // later turn, the result there counts for the later call, and the earlier unanswered one is
    // dropped.
    const std::vector<Case> cases{
        {"one reply, two calls of one id, both answered",
         {assistantMessage("", {call("X", "a"), call("X", "b")}), result("X", "A"), result("X", "B")},
         {"assistant:X/a X/b ", "tool:A", "tool:B"}},
        {"one reply, two calls of one id, one answered",
         {assistantMessage("", {call("X", "a"), call("X", "b")}), result("X", "A")},
         {"assistant:X/a ", "tool:A"}},
        {"one id in two turns, both answered",
         {assistantMessage("", {call("X", "a")}), result("X", "A"), userMessage("again"),
          assistantMessage("", {call("X", "b")}), result("X", "B")},
         {"assistant:X/a ", "tool:A", "user:", "assistant:X/b ", "tool:B"}},
        {"one id in two turns, the first unanswered",
         {assistantMessage("", {call("X", "a")}), userMessage("again"),
          assistantMessage("", {call("X", "b")}), result("X", "B")},
         {"user:", "assistant:X/b ", "tool:B"}},
        {"two results of one id for one call",
         {assistantMessage("", {call("X", "a")}), result("X", "A"), result("X", "A2")},
         {"assistant:X/a ", "tool:A"}},
        {"an earlier answered call of the id and an open one",
         {assistantMessage("", {call("X", "a")}), result("X", "A"), userMessage("again"),
          assistantMessage("", {call("X", "b")})},
         {"assistant:X/a ", "tool:A", "user:", "assistant:X/b "},
         true},
        {"an earlier unanswered call of the id and an open one",
         {assistantMessage("", {call("X", "a")}), userMessage("again"),
          assistantMessage("", {call("X", "b")})},
         {"user:", "assistant:X/b "},
         true},
    };
    for (const Case& c : cases) {
        using Awaited = decltype(CompactionEngine::unansweredCalls(c.messages));
        // `unansweredCalls` gives the calls still waiting for results, which `keepToolPairs` then
        // leaves in place. In the last two rows that covers the open call of the final reply and
        // not the earlier unanswered one. An empty value means that nothing is awaited.
        const Awaited awaited = c.compacting ? CompactionEngine::unansweredCalls(c.messages) : Awaited{};
        EXPECT_EQ(shape(CompactionEngine::keepToolPairs(c.messages, awaited)), c.kept) << c.name;
    }
}

// A call cut short by compaction goes with its result; a call the model sent with arguments that are
// not JSON stays with its error result, or the model, never told, sends it again.
TEST(PrepareForRequest, DropsCutCallsWithTheirResultsAndKeepsBrokenCallsWithTheirErrors) {
    // Neither "bad" nor "lone" has arguments that parse. Those of "bad" carry a mark of removed
    // characters, as a shortened call does, while those of "lone" are simply incomplete.
    const std::vector<ConversationMessage> messages{
        systemMessage("rules"),
        userMessage("go"),
        assistantMessage("", {toolCall("bad", "write_file", "{\"path\":\"a\n…[+10 chars]…\nb\"}"),
                              toolCall("good", "read_file", "{\"path\":\"b\"}")}),
        toolResult("bad", "written"),
        toolResult("good", std::string(70'000, 'r')),
        assistantMessage("", {toolCall("lone", "grep", "{")}),
        toolResult("lone", "arguments are not valid JSON"),
    };
    const std::vector<ConversationMessage> prepared = CompactionEngine::prepareForRequest(messages);
    // The result of "bad" is gone with its call, and the reply stays for the sake of "good".
    ASSERT_EQ(ids(prepared), (std::vector<std::string>{"system", "user", "assistant", "result-good",
                                                       "assistant", "result-lone"}));
    EXPECT_EQ(prepared[2].toolCalls.size(), 1u);
    // Preparing also cuts long results, here from 70,000 characters to a budget of 60,000.
    EXPECT_EQ(prepared[3].content, TextBudget::truncate(std::string(70'000, 'r'), 60'000));
    ASSERT_EQ(prepared[4].toolCalls.size(), 1u);
    // The broken text is replaced by an empty object, so the arguments sent are valid JSON and the
    // error result keeps its call.
    EXPECT_EQ(prepared[4].toolCalls[0].argumentsJSON, "{}");
    EXPECT_EQ(prepared[5].content, "arguments are not valid JSON");
    EXPECT_TRUE(unpairedToolMessages(prepared).empty());
}

} // namespace
