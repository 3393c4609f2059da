/*
 * Checks how CompactionEngine shortens and cleans conversation text: long texts lose their middle,
 * inline image data gives way to a short note, and tool-call arguments are shortened or repaired.
 * The tests run tables of inputs through static functions and share no state, so their order does
 * not matter. The argument tests hang together: what shortenToolArguments returns must pass
 * isUsableToolArguments, while repairToolCallArguments handles arguments that fail that check in
 * two ways, depending on whether they carry a truncation marker.
 */
#include "Engine/Compaction/CompactionEngine.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The head is two thirds of the budget, rounded down, and the tail is what remains after 40
// characters are set aside for the marker. A budget of 130 gives a head of 86 and a tail of 130 -
// 86 - 40 = 4, so 200 characters lose 200 - 90 = 110. Multi-byte rows expect the same numbers
// because lengths are counted in whole characters, not bytes.
TEST(TruncateMiddle, KeepsHeadAndTailInWholeCharacters) {
    struct Case {
        std::string name;
        std::string text;
        std::int64_t budget;
        std::size_t head;
        std::size_t tail;
        std::string omitted;
    };
    const std::vector<Case> cases{
        {"ascii", std::string(45'000, 'x'), 40'000, 26'666, 13'294, "5040"},
        {"ascii, smallest tail", std::string(200, 'x'), 130, 86, 4, "110"},
        {"multi-byte", multiByteText(45'000), 40'000, 26'666, 13'294, "5040"},
        {"multi-byte, smallest tail", multiByteText(200), 130, 86, 4, "110"},
    };
    for (const Case& c : cases) {
        const std::string cut = CompactionEngine::truncateMiddle(c.text, c.budget);
        const std::string expected = graphemePrefix(c.text, c.head) + "\n…[+" + c.omitted + " chars]…\n" +
                                     graphemeSuffix(c.text, c.tail);
        EXPECT_EQ(cut, expected) << c.name;
        EXPECT_TRUE(isValidUtf8(cut)) << c.name;
    }
}

TEST(TruncateMiddle, SmallBudgetsKeepOnlyTheHeadAndFittingTextStays) {
    // With a budget of 100 the tail would be 100 - 66 - 40, which is below zero, so the head takes
    // the full budget and a bare ellipsis replaces the counted marker. The result is one character
    // longer than the budget.
    EXPECT_EQ(CompactionEngine::truncateMiddle(std::string(101, 'x'), 100), std::string(100, 'x') + "…");
    EXPECT_EQ(CompactionEngine::truncateMiddle(multiByteText(101), 100), multiByteText(100) + "…");
    EXPECT_EQ(CompactionEngine::truncateMiddle(multiByteText(100), 100), multiByteText(100));
    // 100 characters of up to 18 bytes each: more bytes than the budget, yet it fits.
    EXPECT_GT(multiByteText(100).size(), 100u);
}

// A match runs from the data prefix through the base64 characters and their padding, and stops at
// the first character that cannot belong to them, such as a space, a newline, a bracket or a
// letter after "==". In the last row the outer prefix has no valid media type, so the search has
// to pick up again at the inner prefix instead of skipping past it.
TEST(StripInlineImageData, ReplacesTheDataAndKeepsTheWordsAfterIt) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"no images here", "no images here"},
        {"see data:image/png;base64,iVBORw0KGgo= and then the rest",
         "see [image data omitted] and then the rest"},
        {"data:image/png;base64,AAAA==more", "[image data omitted]more"},
        {"data:image/svg+xml;base64,PHN2Zz4=\nnext line", "[image data omitted]\nnext line"},
        {"a data:image/jpeg;base64,/9j/4AAQ b data:image/gif;base64,R0lG c",
         "a [image data omitted] b [image data omitted] c"},
        {"(data:image/png;base64,AAAA)", "([image data omitted])"},
        // Not a data URL: no base64 marker, no media type, no data, other case.
        {"data:image/png,AAAA", "data:image/png,AAAA"},
        {"data:image/;base64,AAAA", "data:image/;base64,AAAA"},
        {"data:image/png;base64, AAAA", "data:image/png;base64, AAAA"},
        {"DATA:IMAGE/PNG;BASE64,AAAA", "DATA:IMAGE/PNG;BASE64,AAAA"},
        {"data:image/data:image/png;base64,AAAA", "data:image/[image data omitted]"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CompactionEngine::stripInlineImageData(text), expected) << text;
}

TEST(StripInlineImageData, FiveMegabyteDataURLIsStrippedWhole) {
    std::string data(5 * 1024 * 1024, 'A');
    // A slash at each 77th position mixes a non-letter from the base64 alphabet into the run, so a
    // match that stopped at a slash would leave data behind.
    for (std::size_t i = 0; i < data.size(); i += 77)
        data[i] = '/';
    const std::string text = "before data:image/png;base64," + data + "== after";
    EXPECT_EQ(CompactionEngine::stripInlineImageData(text), "before [image data omitted] after");
}

// Blank arguments count as usable, and so does any JSON value, not just an object. Text that
// parses is still refused when a string in it holds a truncation marker, because the cut has
// already lost part of the value; the opening "[truncated" is enough.
TEST(ToolArguments, UsableArguments) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {" \n\t", true},
        {R"({"path":"a.txt"})", true},
        {R"("just a string")", true},
        {"42", true},
        {R"({"path":"a.t)", false},
        {R"({"path":"a\n\n… [truncated 5 chars of tool output for context budget] …\n\nb"})", false},
        {R"({"text":"abc\n…[+10 chars]…\nxyz"})", false},
        {R"({"note":"[truncated"})", false},
        {"not json", false},
    };
    for (const auto& [arguments, usable] : cases)
        EXPECT_EQ(CompactionEngine::isUsableToolArguments(arguments), usable) << arguments;
}

// The limit is measured in bytes of the finished JSON, and the result must still parse and must
// not look like cut arguments. Where shortening single strings cannot help, the whole text gives
// way to a note on how many characters were omitted.
TEST(ToolArguments, LongArgumentsAreShortenedAndStayUsableJson) {
    const std::string megabyte(1 << 20, 'x');
    // Each entry takes at least 39 bytes, so the list exceeds 390,000 bytes although no single
    // string in it is long enough to be worth cutting.
    const std::string manyValues = [] {
        Json list = Json::array();
        for (int i = 0; i < 10'000; ++i)
            list.push_back(Json{{"content", "task " + std::to_string(i)}, {"status", "pending"}});
        return Json{{"todos", list}}.dump();
    }();
    const struct {
        const char* name;
        std::string arguments;
        // A text the shortened arguments keep whole.
        std::string kept;
    } cases[] = {
        {"a file written whole", Json{{"path", "src/big.txt"}, {"content", megabyte}}.dump(), "src/big.txt"},
        {"two long texts share the limit",
         Json{{"path", "a.txt"}, {"old", megabyte}, {"new", megabyte}}.dump(), "\"path\":\"a.txt\""},
        {"ten thousand short values", manyValues, "characters of arguments omitted"},
        {"a long text that is not JSON", "{\"content\": \"" + megabyte, "characters of arguments omitted"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const std::string shortened = CompactionEngine::shortenToolArguments(example.arguments, 60'000);
        EXPECT_LE(shortened.size(), 60'000u);
        EXPECT_TRUE(CompactionEngine::isUsableToolArguments(shortened)) << shortened.substr(0, 200);
        EXPECT_NE(shortened.find(example.kept), std::string::npos) << shortened.substr(0, 200);
    }
    const std::string small = R"({"path":"a.txt","content":"short"})";
    // Arguments within the limit come back as the same text, with their key order kept.
    EXPECT_EQ(CompactionEngine::shortenToolArguments(small, 60'000), small);
}

// Broken arguments without a marker become an empty object, while arguments with a marker take
// their whole call away.
TEST(ToolArguments, RepairKeepsBrokenCallsWithEmptyArgumentsAndDropsCutOnes) {
    // The model's own broken arguments: the call stays, so its error result is sent with it.
    const ConversationMessage onlyBroken = assistantMessage("", {toolCall("a", "read_file", "{\"pa")});
    const ConversationMessage repaired = CompactionEngine::repairToolCallArguments(onlyBroken);
    ASSERT_EQ(repaired.toolCalls.size(), 1u);
    EXPECT_EQ(repaired.toolCalls[0].id, "a");
    EXPECT_EQ(repaired.toolCalls[0].argumentsJSON, "{}");
    EXPECT_EQ(repaired.content, "");

    const ConversationMessage onlyCut =
        assistantMessage("", {toolCall("a", "x", R"({"text":"abc\n…[+10 chars]…\nxyz"})")});
    const ConversationMessage dropped = CompactionEngine::repairToolCallArguments(onlyCut);
    EXPECT_TRUE(dropped.toolCalls.empty());
    // Here the message has neither text nor calls left, so a note fills the content rather than
    // leaving it empty.
    EXPECT_EQ(dropped.content, "[prior tool call arguments omitted — invalid JSON in history]");

    const ConversationMessage mixed =
        assistantMessage("text", {toolCall("a", "x", "{\"pa"), toolCall("b", "y", "{}"),
                                  toolCall("c", "z", ""), toolCall("d", "w", R"({"note":"[truncated"})")});
    const ConversationMessage kept = CompactionEngine::repairToolCallArguments(mixed);
    // Call d goes because of its marker and the other three keep their order. Call c keeps its
    // empty string, since blank arguments are already usable. ASSERT ends the test before the
    // indexing below could run past the end.
    ASSERT_EQ(kept.toolCalls.size(), 3u);
    EXPECT_EQ(kept.toolCalls[0].id, "a");
    EXPECT_EQ(kept.toolCalls[0].argumentsJSON, "{}");
    EXPECT_EQ(kept.toolCalls[1].id, "b");
    EXPECT_EQ(kept.toolCalls[2].id, "c");
    EXPECT_EQ(kept.toolCalls[2].argumentsJSON, "");
    EXPECT_EQ(kept.content, "text");

    // Only assistant messages are looked at.
    ConversationMessage user = userMessage("");
    // These are the same broken arguments that are replaced in an assistant message above.
    user.toolCalls = {toolCall("a", "x", "{\"pa")};
    EXPECT_EQ(CompactionEngine::repairToolCallArguments(user), user);
}

} // namespace
