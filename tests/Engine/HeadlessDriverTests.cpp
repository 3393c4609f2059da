#include "Engine/HeadlessHome.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

TEST(HeadlessDriver, RunsAPromptWithAToolRoundAgainstTheModelService) {
    HeadlessHome scratch;
    FakeHttpServer server;
    server.enqueue("/v1/chat/completions", headlessStream("headless_read_notes.sse"));
    server.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));

    const ProcessResult result =
        scratch.run({"--base-url", server.baseUrl() + "/v1", "What", "do", "my", "notes", "say?"});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    const std::vector<std::string> lines = splitLines(trimmed(result.standardOutput));
    ASSERT_EQ(lines.size(), 7u) << result.standardOutput;
    EXPECT_TRUE(lines[0].starts_with("session "));
    EXPECT_EQ(lines[1], "> What do my notes say?");
    EXPECT_EQ(lines[2], "Let me read the notes.");
    EXPECT_TRUE(lines[3].starts_with("[tool read_file · done] ")) << lines[3];
    EXPECT_NE(lines[3].find("notes.txt"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "The notes say: buy café beans.");
    EXPECT_EQ(lines[5], "--- completed · Done");

    // Both requests went out with the key; the second carried the file's text back to the model.
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-key");
    EXPECT_NE(requests[1].body.find("buy café beans"), std::string::npos);

    const std::vector<Json> history = headlessHistory(result.standardOutput);
    EXPECT_EQ(headlessLineTypes(history),
              (std::vector<std::string>{"system", "user", "assistant", "function_call_output", "assistant"}));
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(jsonString(history[4], "content"), "The notes say: buy café beans.");
}

TEST(HeadlessDriver, RunsAPromptAgainstTheDemoBackendAndContinuesTheSession) {
    HeadlessHome scratch;
    const ProcessResult first = scratch.run({"--demo", "what can I do here?"});
    ASSERT_EQ(first.exitCode, 0) << first.standardOutput << first.standardError;
    EXPECT_NE(first.standardOutput.find("> **DEMO MODE**"), std::string::npos) << first.standardOutput;
    EXPECT_NE(first.standardOutput.find("### Screenshot tour"), std::string::npos);
    EXPECT_NE(first.standardOutput.find("\n--- completed · Done\n"), std::string::npos);
    EXPECT_EQ(headlessLineTypes(headlessHistory(first.standardOutput)),
              (std::vector<std::string>{"system", "user", "assistant"}));

    // The same session again: only the new answer is printed, the history grows.
    const std::string id = trimmed(splitLines(first.standardOutput).at(0).substr(8));
    const ProcessResult second = scratch.run({"--demo", "--session", id, "and", "plan", "mode?"});
    ASSERT_EQ(second.exitCode, 0) << second.standardOutput << second.standardError;
    EXPECT_TRUE(second.standardOutput.starts_with("session " + id + "\n> and plan mode?\n"));
    EXPECT_EQ(second.standardOutput.find("what can I do here?"), std::string::npos)
        << "the old cards are not repeated";
    EXPECT_EQ(headlessLineTypes(headlessHistory(second.standardOutput)),
              (std::vector<std::string>{"system", "user", "assistant", "user", "assistant"}));
}

TEST(HeadlessDriver, RefusesACommandLineWithoutAPrompt) {
    HeadlessHome scratch;
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[]{
        {{}, "no prompt given"},
        {{"--demo", "--base-url", "http://127.0.0.1:1", "hi"}, "--demo and --base-url exclude each other"},
        {{"--bogus", "hi"}, "unknown option or missing value: --bogus"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = scratch.run(c.arguments);
        EXPECT_EQ(result.exitCode, 64) << c.error;
        EXPECT_TRUE(result.standardError.starts_with(c.error)) << result.standardError;
    }
}

} // namespace
