/*
 * Drives compaction with conversations of known size and checks how far it has to go to meet a
 * token target: nothing, shortening long texts, summarising older turns, or cutting down to the
 * last few messages. Fixed cases pin the notes and token counts of these steps; seeded random
 * conversations then check that calls and results stay paired and that the note agrees with the
 * size reached. The last tests move up to `SessionCompaction`, which derives the target from model
 * and configuration, decides whether to run the engine and builds the scrollback card.
 */
#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Compaction/SessionCompaction.hpp"
#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Engine/FixedDate.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using kestrune::testkit::now;

// A system message, then `count` turns of 996-character texts: 249 tokens, 253 with the overhead.
std::vector<ConversationMessage> evenTurns(std::size_t count) {
    std::vector<ConversationMessage> messages{systemMessage("system")};
    for (std::size_t i = 0; i < count; ++i) {
        std::string text(996, i % 2 == 0 ? 'u' : 'a');
        messages.push_back(i % 2 == 0 ? userMessage(text) : assistantMessage(text));
    }
    return messages;
}

void expectPaired(const std::vector<ConversationMessage>& messages, const std::string& label) {
    const std::vector<std::string> problems = unpairedToolMessages(messages);
    EXPECT_TRUE(problems.empty()) << label << ": " << (problems.empty() ? "" : problems.front());
}

TEST(CompactionLadder, WithinBudgetChangesNothing) {
    const std::vector<ConversationMessage> messages = evenTurns(30);
    // 512 + 6 + 30 × 253.
    const CompactionResult result = CompactionEngine::compact(messages, 8'108, "", 10, now);
    // A target equal to the estimate is met; one token less would start the ladder.
    EXPECT_EQ(result.summaryNote, "Within budget");
    EXPECT_FALSE(result.didCompact);
    EXPECT_EQ(result.tokensBefore, 8'108);
    EXPECT_EQ(result.tokensAfter, 8'108);
    EXPECT_EQ(result.messages, messages);

    // The fixed 512 tokens alone exceed a target of 0, yet an empty conversation still counts as
    // within budget.
    const CompactionResult empty = CompactionEngine::compact({}, 0, "", 10, now);
    EXPECT_EQ(empty.summaryNote, "Within budget");
    EXPECT_EQ(empty.tokensBefore, 512);
}

TEST(CompactionLadder, LightPassAloneWhenItIsEnough) {
    std::vector<ConversationMessage> messages = evenTurns(2);
    messages.push_back(assistantMessage("", {toolCall("c")}));
    // At four characters a token this result alone is about 25,000 tokens, over the target of
    // 20,000. The light pass keeps 55,000 characters and a marker, about 13,800 tokens, which
    // leaves room for the rest.
    messages.push_back(toolResult("c", std::string(100'000, 'r')));
    const CompactionResult result = CompactionEngine::compact(messages, 20'000, "", 10, now);
    EXPECT_TRUE(result.didCompact);
    EXPECT_EQ(result.messages.size(), messages.size());
    EXPECT_EQ(result.tokensAfter, TokenEstimate::total(result.messages));
    EXPECT_EQ(result.summaryNote, "Truncated tool outputs and dropped old image payloads (" +
                                      std::to_string(result.tokensBefore) + " → " +
                                      std::to_string(result.tokensAfter) + " tok)");
    expectPaired(result.messages, "light");
}

TEST(CompactionLadder, SummaryOfOlderTurns) {
    // Texts of 996 characters are below the light pass limits, so that step saves nothing and the
    // summary has to. The target of 5,200 lies just above the 5,163 the summary reaches, so the
    // ladder stops there.
    const CompactionResult result = CompactionEngine::compact(evenTurns(30), 5'200, "", 10, now);
    // Before: 8,108. After: 512, the system message (6), ten turns (2,530) and the summary: its
    // fixed text and "Preserve:" line (255 characters), ten "user: " and ten "assistant: " lines of
    // 400-character snippets with 19 line breaks (8,189 characters): 8,444 characters, 2,111 tokens,
    // 2,115 with the overhead.
    EXPECT_EQ(result.summaryNote, "Summarized older turns (8108 → 5163 tok)");
    EXPECT_EQ(result.tokensAfter, 5'163);
    EXPECT_EQ(result.tokensAfter, TokenEstimate::total(result.messages));
    ASSERT_EQ(result.messages.size(), 12u);
    EXPECT_TRUE(CompactionEngine::isEarlierSummary(result.messages[1]));
    EXPECT_NE(result.messages[1].content.find("Older turns (20 messages)"), std::string::npos);
}

TEST(CompactionLadder, HardTruncationWhenSummariesAreNotEnough) {
    // The six large prompts are among the ten recent messages that a summary leaves alone, and the
    // light pass does not cut user text, so about 150,000 tokens remain after both. Only the hard
    // truncation can shorten them.
    std::vector<ConversationMessage> messages = evenTurns(20);
    for (int i = 0; i < 6; ++i)
        messages.push_back(userMessage(std::string(100'000, 'p')));
    const CompactionResult result = CompactionEngine::compact(messages, 3'000, "", 10, now);
    EXPECT_TRUE(result.didCompact);
    EXPECT_EQ(result.tokensAfter, TokenEstimate::total(result.messages));
    EXPECT_EQ(result.summaryNote, "Hard-compacted to fit budget (" + std::to_string(result.tokensBefore) +
                                      " → " + std::to_string(result.tokensAfter) + " tok, target 3000)");
    // System message, emergency note and the last four messages. A share of 3,000 × 3 / 5 = 1,800
    // characters is raised to the minimum of 2,000, so the four prompts come to roughly 2,000
    // tokens.
    ASSERT_EQ(result.messages.size(), 6u);
    EXPECT_EQ(result.messages[0].id, "system");
    EXPECT_EQ(result.messages[1].content, CompactionEngine::emergencyNote);
    EXPECT_LE(result.tokensAfter, 3'000);
}

TEST(CompactionLadder, HardTruncationAboveTheTargetIsStillTheAnswerAndSaysSo) {
    // Four kept messages of at least 2,000 characters cannot fit 1,000 tokens.
    std::vector<ConversationMessage> messages = evenTurns(4);
    for (int i = 0; i < 4; ++i)
        messages.push_back(userMessage(std::string(50'000, 'p')));
    const CompactionResult result = CompactionEngine::compact(messages, 1'000, "", 10, now);
    EXPECT_GT(result.tokensAfter, 1'000);
    // The note must not claim success, and it names the ways out that are left to the user.
    EXPECT_EQ(result.summaryNote.find("fit budget"), std::string::npos) << result.summaryNote;
    EXPECT_TRUE(startsWith(result.summaryNote, "Could not fit the target (" +
                                                   std::to_string(result.tokensBefore) + " → " +
                                                   std::to_string(result.tokensAfter) + " tok, target 1000)"))
        << result.summaryNote;
    EXPECT_NE(result.summaryNote.find("Rewind"), std::string::npos);
    EXPECT_NE(result.summaryNote.find("new session"), std::string::npos);
}

// One reply's calls too large for the target: their arguments, or their number.
TEST(CompactionLadder, OneHugeReplyOfCallsFitsTheTargetOfA128kModel) {
    // The target `targetTokens` gives for "other" under the default configuration.
    constexpr std::int64_t target = 96'736;
    // Puts the calls in one reply with a result for each, between four plain turns and a closing
    // exchange. A single call makes nine messages, fewer than the ten kept, so summarising cannot
    // remove the large reply. With 10,000 calls the cut would land among the results, and it moves
    // back to the reply they answer.
    const auto withRound = [](std::vector<ToolCallSpec> calls, const std::string& result) {
        std::vector<ConversationMessage> messages = evenTurns(4);
        ConversationMessage reply = assistantMessage("", calls);
        messages.push_back(reply);
        for (const ToolCallSpec& call : calls)
            messages.push_back(toolResult(call.id, result));
        messages.push_back(assistantMessage("Done."));
        messages.push_back(userMessage("next"));
        return messages;
    };
    // Each call carries about 350 characters of arguments, so the 10,000 calls alone are some 3.5
    // million characters, before their results.
    std::vector<ToolCallSpec> todoWrites;
    for (int i = 0; i < 10'000; ++i)
        todoWrites.push_back(toolCall(
            "todo-" + std::to_string(i), "todo_write",
            Json{{"todos", Json::array({Json{{"content", std::string(300, 't')}, {"status", "pending"}}})}}
                .dump()));
    const struct {
        const char* name;
        std::vector<ConversationMessage> messages;
    } cases[] = {
        {"a 1 MB write",
         withRound({toolCall("write", "write_file",
                             Json{{"path", "big.txt"}, {"content", std::string(1 << 20, 'x')}}.dump())},
                   "Wrote big.txt")},
        {"10,000 todo writes", withRound(todoWrites, std::string(300, 'r'))},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // A case already under the target would pass the checks below without compaction doing
        // anything.
        ASSERT_GT(TokenEstimate::total(example.messages), target);
        const CompactionResult result = CompactionEngine::compact(example.messages, target, "", 10, now);
        EXPECT_LE(result.tokensAfter, target) << result.summaryNote;
        EXPECT_EQ(result.tokensAfter, TokenEstimate::total(result.messages));
        EXPECT_EQ(result.messages.back().content, "next");
        expectPaired(result.messages, example.name);
        // Every request is sent the conversation through the same cuts.
        EXPECT_LE(TokenEstimate::total(CompactionEngine::prepareForRequest(result.messages)), target);
    }
}

// Random but valid conversations: prompts (some with pasted images), answers with up to three
// calls whose results follow, sometimes after a prompt typed during the tool round, and earlier
// summaries.
class ConversationGenerator {
  public:
    // One seed gives one sequence of draws, so the seed in a failure label is enough to rebuild
    // the conversation. The engine's output is fixed by the C++ standard but that of the
    // distribution is not, so another standard library can turn the same seed into another
    // conversation.
    explicit ConversationGenerator(unsigned seed) : random_(seed) {}

    // Starts with the system message, then adds per turn an optional earlier summary, a prompt, an
    // answer and the results of its calls. The draws share one random sequence, so adding,
    // removing or moving one changes the choices after it for a given seed.
    std::vector<ConversationMessage> conversation() {
        std::vector<ConversationMessage> messages{systemMessage(text(2'000))};
        const int turns = uniform(1, 25);
        for (int turn = 0; turn < turns; ++turn) {
            if (uniform(0, 12) == 0) {
                ConversationMessage summary = userMessage("<compacted-history>\n" + text(3'000));
                // The opening tag alone does not make a summary: without this flag the engine
                // would treat the message as a prompt the user typed.
                summary.isSynthetic = true;
                messages.push_back(summary);
            }
            ConversationMessage prompt = userMessage(text(3'000));
            if (uniform(0, 4) == 0)
                prompt.parts = {MessageContentPart::text(prompt.content),
                                MessageContentPart::imageURL("data:image/png;base64," +
                                                             std::string(uniform(4, 6'000), 'Q'))};
            messages.push_back(prompt);
            const int calls = uniform(0, 3);
            std::vector<ToolCallSpec> specs;
            // About one call in nine has arguments that break off and are not JSON. The ids run on
            // through the conversation, so no two calls share one and each result has a single
            // call to match.
            for (int c = 0; c < calls; ++c)
                specs.push_back(toolCall("call-" + std::to_string(nextId_++), "read_file",
                                         uniform(0, 8) == 0 ? "{\"path\":" : "{\"path\":\"a\"}"));
            ConversationMessage answer = assistantMessage(uniform(0, 2) == 0 ? "" : text(50'000), specs);
            if (uniform(0, 3) == 0)
                answer.thinking = text(30'000);
            messages.push_back(answer);
            // The prompt lands between the calls and their results, so a cut that falls on it
            // separates the two.
            if (!specs.empty() && uniform(0, 5) == 0)
                messages.push_back(userMessage("typed during the tool round"));
            // Results follow in call order. The longest, near 90,000 characters, pass the 60,000
            // the light pass allows.
            for (const ToolCallSpec& spec : specs)
                messages.push_back(toolResult(spec.id, text(90'000)));
        }
        return messages;
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  private:
    // Mostly short; one in ten up to `most` characters, so the light pass limits are reached.
    std::string text(int most) {
        // With `most` at 90,000, nine texts in ten are drawn from at most 4,500 characters.
        const int length = uniform(0, uniform(0, 9) == 0 ? most : most / 20);
        return uniform(0, 5) == 0 ? multiByteText(static_cast<std::size_t>(length) / 10)
                                  : std::string(static_cast<std::size_t>(length), 'w');
    }

    std::mt19937 random_;
    int nextId_ = 0;
};

// Compacts each of 150 conversations to five targets, from one that is already met down to one
// that even the hard truncation may miss.
TEST(CompactionProperties, ToolCallsAndResultsStayPairedAfterEveryCompaction) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        ConversationGenerator generator(seed);
        const std::vector<ConversationMessage> messages = generator.conversation();
        // An unpaired message from the generator would otherwise be blamed on the engine.
        ASSERT_TRUE(unpairedToolMessages(messages).empty()) << "generator, seed " << seed;
        const std::int64_t before = TokenEstimate::total(messages);
        // `before` is the estimate itself and must change nothing; 600 leaves just 88 tokens
        // beyond the fixed 512.
        for (std::int64_t target : {before, before / 2, before / 5, std::int64_t{2'000}, std::int64_t{600}}) {
            const std::size_t keep = static_cast<std::size_t>(generator.uniform(1, 12));
            const std::string label = "seed " + std::to_string(seed) + ", target " + std::to_string(target) +
                                      ", keep " + std::to_string(keep);
            const CompactionResult result = CompactionEngine::compact(messages, target, "focus", keep, now);
            expectPaired(result.messages, label);
            EXPECT_EQ(result.tokensBefore, before) << label;
            // Anything over the target counts as compacted, including the cases where the last
            // step did not fit.
            EXPECT_EQ(result.didCompact, target < before) << label;
            EXPECT_EQ(result.tokensAfter, result.didCompact ? TokenEstimate::total(result.messages) : before)
                << label;
            // Over the target only when the note says it could not fit; "fit budget" only when it did.
            if (!startsWith(result.summaryNote, "Could not fit the target (" + std::to_string(before) +
                                                    " → " + std::to_string(result.tokensAfter) +
                                                    " tok, target " + std::to_string(target) + ")")) {
                EXPECT_LE(result.tokensAfter, target) << label << ": " << result.summaryNote;
            } else {
                EXPECT_GT(result.tokensAfter, target) << label;
            }
            // Preparing a request makes cuts of its own, so pairing has to hold again afterwards.
            expectPaired(CompactionEngine::prepareForRequest(result.messages), label + ", prepared");
        }
        expectPaired(CompactionEngine::prepareForRequest(messages), "prepared, seed " + std::to_string(seed));
    }
}

// A conversation compacted while a tool round runs: its reply's calls have no results yet. Every step
// of the ladder keeps them, so the results that come back afterwards answer a call the model still
// sees, and nothing else is left unpaired.
TEST(CompactionProperties, AnOpenToolRoundKeepsItsCallsForTheResultsStillToCome) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        ConversationGenerator generator(seed);
        std::vector<ConversationMessage> messages = generator.conversation();
        const std::vector<ToolCallSpec> open{toolCall("open-a", "read_file", "{\"path\":\"a\"}"),
                                             toolCall("open-b", "grep", "{\"pattern\":\"b\"}")};
        ConversationMessage reply = assistantMessage("", open);
        reply.id = "open-reply";
        messages.push_back(reply);
        const std::int64_t before = TokenEstimate::total(messages);
        for (std::int64_t target : {before / 2, before / 5, std::int64_t{2'000}, std::int64_t{600}}) {
            for (std::size_t keep : {std::size_t{4}, std::size_t{6}, std::size_t{10}}) {
                const std::string label = "seed " + std::to_string(seed) + ", target " +
                                          std::to_string(target) + ", keep " + std::to_string(keep);
                std::vector<ConversationMessage> compacted =
                    CompactionEngine::compact(messages, target, "focus", keep, now).messages;
                ASSERT_FALSE(compacted.empty()) << label;
                // The open reply must stay last, or results appended afterwards would no longer
                // follow their calls.
                EXPECT_EQ(compacted.back().id, "open-reply") << label;
                EXPECT_EQ(compacted.back().toolCalls, open) << label;
                // The results arrive in the reverse of call order: pairing goes by id, not by
                // position.
                compacted.push_back(toolResult("open-b", "B"));
                compacted.push_back(toolResult("open-a", "A"));
                expectPaired(compacted, label);
                const std::vector<ConversationMessage> prepared =
                    CompactionEngine::prepareForRequest(compacted);
                expectPaired(prepared, label + ", prepared");
                EXPECT_EQ(prepared.back().toolCallId, "open-a") << label << ": the results reach the model";
            }
        }
    }
}

TEST(SessionCompaction, TargetsFromModelAndConfiguration) {
    const ZoriConfig config;
    // The two models differ by 372,000 tokens of window, and 85 per cent of that is the 316,200
    // between these two targets. The aggressive targets are capped at a third of the window:
    // 166,666 of 500,000 and 42,666 of 128,000.
    EXPECT_EQ(SessionCompaction::targetTokens("zori-4", config, false), 412'936);
    EXPECT_EQ(SessionCompaction::targetTokens("other", config, false), 96'736);
    EXPECT_EQ(SessionCompaction::targetTokens("zori-4", config, true), 166'666);
    EXPECT_EQ(SessionCompaction::targetTokens("other", config, true), 42'666);
    // A large output reserve leaves 22,000 usable tokens, so the window's third is no cap: 60 per
    // cent when aggressive, but a lower configured percent stays.
    ZoriConfig reserved = config;
    reserved.maxCompletionTokens = 100'000;
    // 60 per cent of 22,000 is 13,200; the 55 per cent set below gives 12,100 in both modes.
    EXPECT_EQ(SessionCompaction::targetTokens("other", reserved, true), 13'200);
    reserved.autoCompactThresholdPercent = 55;
    EXPECT_EQ(SessionCompaction::targetTokens("other", reserved, true), 12'100);
    EXPECT_EQ(SessionCompaction::targetTokens("other", reserved, false), 12'100);
}

TEST(SessionCompaction, RunsOnlyWhenOverTheTargetOrForced) {
    ZoriConfig config;
    config.autoCompactThresholdPercent = 50;
    config.maxCompletionTokens = 200'000;
    // The target is then 4,000 tokens on any window.
    const std::vector<ConversationMessage> small = evenTurns(4);
    const std::vector<ConversationMessage> large = evenTurns(30);

    // The estimate of 512 + 6 + 4 × 253 = 1,530 is under 4,000, so the engine is not run and the
    // outcome has neither result nor card.
    const SessionCompaction::Outcome idle = SessionCompaction::run(
        small, TokenEstimate::total(small), "other", config, CompactionRequest::preSample(), now);
    EXPECT_EQ(idle.estimateBefore, TokenEstimate::total(small));
    EXPECT_FALSE(idle.result);
    EXPECT_FALSE(idle.card);

    // A user's request runs the engine even below the target. The result then reports that nothing
    // was needed.
    const SessionCompaction::Outcome forced = SessionCompaction::run(
        small, TokenEstimate::total(small), "other", config, CompactionRequest::userCompact("the plan"), now);
    ASSERT_TRUE(forced.result);
    EXPECT_EQ(forced.result->summaryNote, "Within budget");
    EXPECT_FALSE(forced.card);

    // At 8,108 tokens the automatic run compacts, and of the four runs here it alone returns a
    // card.
    const SessionCompaction::Outcome automatic = SessionCompaction::run(
        large, TokenEstimate::total(large), "other", config, CompactionRequest::preSample(), now);
    ASSERT_TRUE(automatic.result && automatic.card);
    EXPECT_EQ(automatic.card->title, "Auto-compact");
    EXPECT_EQ(automatic.card->kind, ScrollbackEntryKind::system);
    EXPECT_EQ(automatic.card->body, "Context compacted (pre-sample): 8108 → " +
                                        std::to_string(automatic.result->tokensAfter) + " tok — " +
                                        automatic.result->summaryNote + "\nReason: pre-sample");

    // The same conversation compacted on request: there is a result but no card.
    const SessionCompaction::Outcome asked = SessionCompaction::run(
        large, TokenEstimate::total(large), "other", config, CompactionRequest::userCompact(""), now);
    ASSERT_TRUE(asked.result);
    EXPECT_TRUE(asked.result->didCompact);
    EXPECT_FALSE(asked.card);
}

} // namespace
