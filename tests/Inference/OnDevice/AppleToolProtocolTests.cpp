/*
 * Checks the text protocol that lets a model without native tool calls ask for tools through
 * fenced blocks in its reply. parseInvocations has to split a reply into calls and the remaining
 * prose, and each call's arguments must be valid JSON whatever the block held. Other tests cover
 * the tool list written into the instructions. The last group feeds the parser replies that end
 * early, are very long or nest deeply, using a guard page and a thread with a small stack so that
 * overreads and deep recursion show up as crashes.
 */
#include "Inference/OnDevice/AppleToolProtocol.hpp"

#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

using AppleToolProtocol::parseInvocations;

ToolDefinition tool(std::string name, std::string description = "Does something.") {
    ToolDefinition definition;
    definition.name = std::move(name);
    definition.description = std::move(description);
    return definition;
}

// Leaves out the call id, which is generated and has its own test below.
struct ExpectedCall {
    std::string name;
    std::string argumentsJSON;
};

// The text field is what remains of the reply after accepted blocks are cut out and the rest is
// trimmed.
struct InvocationCase {
    const char* label;
    std::string reply;
    std::string text;
    std::vector<ExpectedCall> calls;
};

// The table is static, so the returned reference stays valid while the test walks through it.
const std::vector<InvocationCase>& invocationCases() {
    // A body that is a JSON object passes through unchanged, an empty one becomes {}, and plain
    // text is wrapped as the value of input. A body that opens with a brace but does not parse
    // becomes {} and is not wrapped. A block with a bad header or no closing fence stays in the
    // text as it was. Where a cut leaves a run of blank lines, as with the five line breaks
    // between Intro and Middle, the run shrinks to one blank line.
    static const std::vector<InvocationCase> cases{
        {"json object body",
         "```invoke read_file\n{\"path\": \"a.txt\"}\n```",
         "",
         {{"read_file", "{\"path\": \"a.txt\"}"}}},
        {"tool keyword and dotted name",
         "Looking.\n```tool mcp.files-list_2\n{}\n```",
         "Looking.",
         {{"mcp.files-list_2", "{}"}}},
        {"empty body", "```invoke list_dir\n\n```", "", {{"list_dir", "{}"}}},
        {"plain body is wrapped with escapes",
         "```invoke read_file\nC:\\dir\\\"quoted\".txt\n```",
         "",
         {{"read_file", "{\"input\":\"C:\\\\dir\\\\\\\"quoted\\\".txt\"}"}}},
        {"plain body with line breaks and tabs",
         "```invoke bash\nls -la\n\tgrep x\n```",
         "",
         {{"bash", "{\"input\":\"ls -la\\n\\tgrep x\"}"}}},
        {"brace body that is not JSON", "```invoke edit\n{path: a}\n```", "", {{"edit", "{}"}}},
        {"brace body with trailing text", "```invoke edit\n{} and more\n```", "", {{"edit", "{}"}}},
        {"blank lines between name and body",
         "```invoke grep  \n\n  {\"q\":1}\n```",
         "",
         {{"grep", "{\"q\":1}"}}},
        {"unicode space before the name", "```invoke\u00A0grep\n{}```", "", {{"grep", "{}"}}},
        {"missing name", "```invoke\n{}\n```", "```invoke\n{}\n```", {}},
        {"missing line break after name", "```invoke read_file {}```", "```invoke read_file {}```", {}},
        {"name with a space", "```invoke read file\n{}\n```", "```invoke read file\n{}\n```", {}},
        {"name with a slash", "```invoke read/file\n{}\n```", "```invoke read/file\n{}\n```", {}},
        {"no closing fence", "Text\n```invoke read_file\n{}", "Text\n```invoke read_file\n{}", {}},
        {"other fences stay",
         "```python\nprint(1)\n```\n```invoke a\n{}\n```",
         "```python\nprint(1)\n```",
         {{"a", "{}"}}},
        {"fourth backtick stays in the text", "````invoke a\n{}\n```", "`", {{"a", "{}"}}},
        {"several blocks in text order, blank lines collapsed",
         "Intro.\n\n```invoke first\n{\"n\":1}\n```\n\n\nMiddle.\n\n```tool second\nplain\n```\n\nEnd.",
         "Intro.\n\nMiddle.\n\nEnd.",
         {{"first", "{\"n\":1}"}, {"second", "{\"input\":\"plain\"}"}}},
        {"invalid bytes are replaced",
         "```invoke a\nbad\xff\n```",
         "",
         {{"a", "{\"input\":\"bad\xEF\xBF\xBD\"}"}}},
        {"body holding backticks ends at the first fence",
         "```invoke a\n{\"s\":\"x\"}```trailing```",
         "trailing```",
         {{"a", "{\"s\":\"x\"}"}}},
    };
    return cases;
}

TEST(AppleToolProtocolTest, ParsesInvokeBlocksByCase) {
    for (const auto& testCase : invocationCases()) {
        SCOPED_TRACE(testCase.label);
        auto parsed = parseInvocations(testCase.reply);
        EXPECT_EQ(parsed.text, testCase.text);
        // Has to stop the test on a mismatch, because the loop indexes both lists by the size of
        // the parsed one.
        ASSERT_EQ(parsed.calls.size(), testCase.calls.size());
        for (std::size_t i = 0; i < parsed.calls.size(); ++i) {
            EXPECT_EQ(parsed.calls[i].name, testCase.calls[i].name);
            EXPECT_EQ(parsed.calls[i].argumentsJSON, testCase.calls[i].argumentsJSON);
            // Holds for the wrapped and fallback arguments too, so whoever receives a call can
            // parse them without a special case.
            EXPECT_TRUE(parseJson(parsed.calls[i].argumentsJSON).has_value());
        }
    }
}

TEST(AppleToolProtocolTest, PlainBodyRoundTripsThroughJson) {
    // Mixes quotes, a backslash, a tab, both kinds of line break and a control character. It ends
    // in \x01 and not in whitespace, so trimming the body cannot change the result. Comparing the
    // decoded value leaves the spelling of the escapes open.
    std::string body = "line \"one\"\n\tC:\\path\r\nend\x01";
    auto parsed = parseInvocations("```invoke note\n" + body + "\n```");
    ASSERT_EQ(parsed.calls.size(), 1u);
    auto arguments = parseJson(parsed.calls[0].argumentsJSON);
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(jsonString(*arguments, "input"), body);
}

TEST(AppleToolProtocolTest, CallIdsAreAppleAndEightHexDigitsAndDiffer) {
    auto parsed = parseInvocations("```invoke a\n{}\n```\n```invoke b\n{}\n```");
    ASSERT_EQ(parsed.calls.size(), 2u);
    for (const auto& call : parsed.calls) {
        // Six characters of prefix plus eight digits make 14. The digit check starts at index 6
        // and accepts upper case only.
        ASSERT_EQ(call.id.size(), 14u) << call.id;
        EXPECT_EQ(call.id.substr(0, 6), "apple-");
        EXPECT_EQ(call.id.find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << call.id;
    }
    EXPECT_NE(parsed.calls[0].id, parsed.calls[1].id);
}

TEST(AppleToolProtocolTest, InstructionsMatchTheGoldenText) {
    // The long_cut description has 141 characters. The exact_fit one has 140 characters but 141
    // bytes, as é takes two bytes in UTF-8, so the pair can tell a limit counted in characters
    // from one counted in bytes.
    std::vector<ToolDefinition> tools{
        tool("read_file",
             "  Reads a file from the workspace.\nGive a path relative to the workspace root.\n"),
        tool("long_cut", std::string(139, 'a') + "éz"),
        tool("exact_fit", std::string(139, 'b') + "é"),
        tool("image_gen", "Makes an image."),
    };
    // The whole text is compared, so a change of wording in the instructions needs the same change
    // in the fixture.
    EXPECT_EQ(AppleToolProtocol::instructions(tools), testkit::readFixture("ondevice/instructions.txt"));
}

TEST(AppleToolProtocolTest, InstructionsListAtMostFortyEightTools) {
    std::vector<ToolDefinition> tools;
    for (int i = 0; i < 60; ++i) {
        tools.push_back(tool("tool_" + std::to_string(i)));
    }
    std::string text = AppleToolProtocol::instructions(tools);
    // Numbering starts at 0, so the forty-eighth and last listed tool is tool_47.
    EXPECT_NE(text.find("- tool_47: Does something."), std::string::npos);
    EXPECT_EQ(text.find("- tool_48:"), std::string::npos);
    EXPECT_EQ(AppleToolProtocol::instructions({}), "");
}

TEST(AppleToolProtocolTest, AvailableToolsLeaveOutZoriOnlyTools) {
    std::vector<ToolDefinition> tools{tool("image_gen"), tool("read_file"), tool("image_edit"), tool("bash"),
                                      tool("video_gen")};
    auto available = AppleToolProtocol::availableTools(tools);
    ASSERT_EQ(available.size(), 2u);
    EXPECT_EQ(available[0].name, "read_file");
    EXPECT_EQ(available[1].name, "bash");
    // The filtered tools are gone from the list, yet the instructions must still tell the model
    // that they need Zori.
    std::string text = AppleToolProtocol::instructions(available);
    EXPECT_NE(text.find("image_gen / video_gen / image_edit require Zori"), std::string::npos);
}

TEST(AppleToolProtocolTest, ReplyIsNeverReadPastItsEnd) {
    // Each reply is placed right before an unreadable page, so reading one byte beyond it crashes.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Two pages in one mapping are certain to be adjacent. The first stays writable for the reply,
    // and the second loses its access rights below.
    void* memory = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    char* guard = static_cast<char*>(memory) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    // These replies stop where a scanner wants more input: after the keyword, inside the blanks
    // behind a name, and at the start of a body.
    for (std::string_view reply : {"```invoke ", "```tool read_file \t", "```invoke a\n"}) {
        SCOPED_TRACE(reply);
        // Puts the last byte directly before the guard page. No terminator is copied, so code that
        // expects one would also crash.
        char* start = guard - reply.size();
        std::memcpy(start, reply.data(), reply.size());
        auto parsed = parseInvocations(std::string_view(start, reply.size()));
        EXPECT_TRUE(parsed.calls.empty());
        EXPECT_EQ(parsed.text, trimmed(reply));
    }
    munmap(memory, 2 * page);
}

// Parses `reply` on a thread with a deliberately small stack, so any recursion over the input's length
// would crash the test instead of passing by luck.
AppleToolProtocol::ParsedReply parseOnSmallStack(const std::string& reply) {
    struct Call {
        const std::string* reply;
        // Lives in this function's frame while the thread writes to it through a pointer, so the
        // thread must be joined before the function returns.
        AppleToolProtocol::ParsedReply parsed;
    } call{&reply, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The size is the reason for using pthreads here, since std::thread offers no way to set it.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto entry = [](void* raw) -> void* {
        auto* call = static_cast<Call*>(raw);
        call->parsed = parseInvocations(*call->reply);
        return nullptr;
    };
    EXPECT_EQ(pthread_create(&thread, &attributes, entry, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return call.parsed;
}

TEST(AppleToolProtocolTest, LargeReplyIsScannedOnASmallStack) {
    const std::string prose(10 * 1024, 'p');
    std::string reply;
    std::string expectedText;
    for (int i = 0; i < 20; ++i) {
        // The prose alone comes to 20 × 10 KiB, which already meets the 200 KiB checked below.
        // Cutting a block leaves four line breaks in a row, and these collapse to the two in
        // expectedText.
        reply += prose + "\n\n```invoke tool_" + std::to_string(i) + "\n{\"index\":" + std::to_string(i) +
                 "}\n```\n\n";
        expectedText += prose + "\n\n";
    }
    ASSERT_GE(reply.size(), 200u * 1024);

    auto parsed = parseOnSmallStack(reply);

    ASSERT_EQ(parsed.calls.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(parsed.calls[i].name, "tool_" + std::to_string(i));
        EXPECT_EQ(parsed.calls[i].argumentsJSON, "{\"index\":" + std::to_string(i) + "}");
    }
    // The reply's trailing line breaks are trimmed, so the last two expected ones are dropped.
    EXPECT_EQ(parsed.text, expectedText.substr(0, expectedText.size() - 2));
}

TEST(AppleToolProtocolTest, DeeplyNestedArgumentsAreCheckedOnASmallStack) {
    auto nested = [](std::size_t depth) {
        // A depth of 2 gives {"a":[[]]}. The object is a level of its own, so maxJsonDepth - 1
        // arrays reach the limit exactly.
        return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // Past the JSON nesting limit the arguments read as malformed ones do.
    for (auto [body, arguments] : {std::pair{nested(maxJsonDepth - 1), nested(maxJsonDepth - 1)},
                                   std::pair{nested(100000), std::string("{}")}}) {
        auto parsed = parseOnSmallStack("```invoke deep\n" + body + "\n```");

        ASSERT_EQ(parsed.calls.size(), 1u);
        EXPECT_EQ(parsed.calls[0].argumentsJSON, arguments);
    }
}

TEST(AppleToolProtocolTest, ThousandsOfAdjacentFencesPairUpInOrder) {
    // Each opening fence's body ends at the next fence, so the openings pair up and every second
    // header line is left as text.
    std::string reply;
    std::string expectedText;
    for (int i = 0; i < 20000; ++i) {
        reply += "```invoke t\n";
        expectedText += i % 2 == 0 ? "" : "invoke t\n";
    }
    auto parsed = parseOnSmallStack(reply);
    EXPECT_EQ(parsed.calls.size(), 10000u);
    EXPECT_EQ(parsed.text, expectedText.substr(0, expectedText.size() - 1));
}

} // namespace
} // namespace kestrune
