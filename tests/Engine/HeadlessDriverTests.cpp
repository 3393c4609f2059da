#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Process.hpp"
#include "Support/Text.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/RealTime.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

// A scratch agent home and a workspace holding notes.txt.
struct HeadlessHome {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path workspace = dir / "workspace";

    HeadlessHome() {
        fs::create_directories(workspace);
        writeFileAtomically(workspace / "notes.txt", "buy café beans\n");
    }

    // Runs the driver with the environment cleared of the desktop's and the model service's settings.
    ProcessResult run(std::vector<std::string> arguments) const {
        ProcessRequest request;
        request.executable = KESTRUNE_HEADLESS_PROGRAM;
        request.arguments = {"--home", home.string(), "--workspace", workspace.string()};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        request.workingDirectory = dir.path();
        request.environment = std::vector<std::string>{
            "HOME=" + dir.path().string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_DATA_HOME=" + (dir / "data").string(),
            "VEZ_API_KEY=test-key",
            "PATH=/usr/bin:/bin",
            "no_proxy=127.0.0.1,localhost",
        };
        request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(realTimeout);
        return runProcess(request);
    }
};

// The chat history file the driver names on its last line, one object per line.
std::vector<Json> headlessHistory(const std::string& output) {
    const std::size_t at = output.rfind("history: ");
    if (at == std::string::npos)
        return {};
    const std::string path = trimmed(output.substr(at + 9));
    std::vector<Json> lines;
    for (const std::string& line : splitLines(readFileIfExists(path).value_or("")))
        if (!trimmed(line).empty())
            lines.push_back(parseJson(line).value_or(Json()));
    return lines;
}

std::vector<std::string> headlessLineTypes(const std::vector<Json>& lines) {
    std::vector<std::string> types;
    for (const Json& line : lines)
        types.push_back(jsonString(line, "type"));
    return types;
}

FakeReply headlessStream(const std::string& fixture) {
    const std::string body = readFixture("engine/" + fixture);
    // Cut every 7 bytes: lines and characters arrive split.
    std::vector<std::string> chunks;
    for (std::size_t offset = 0; offset < body.size(); offset += 7)
        chunks.push_back(body.substr(offset, 7));
    return FakeReply::streamed(std::move(chunks), {{"Content-Type", "text/event-stream"}});
}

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
