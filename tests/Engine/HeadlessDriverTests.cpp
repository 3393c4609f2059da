#include "Engine/HeadlessHome.hpp"
#include "support/ChildProcesses.hpp"
#include "support/ListingModelServer.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <future>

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
    const std::vector<RecordedRequest> requests = chatRequests(server);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-key");
    EXPECT_NE(requests[1].body.find("buy café beans"), std::string::npos);

    const std::vector<Json> history = headlessHistory(result.standardOutput);
    EXPECT_EQ(headlessLineTypes(history),
              (std::vector<std::string>{"system", "user", "assistant", "function_call_output", "assistant"}));
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(jsonString(history[4], "content"), "The notes say: buy café beans.");
}

// The driver asks one's own server for its models as the window does, before its session takes a
// model: a server listing one gets that one; of several, none of which is named, there is no model
// (never the service's) and nothing is sent, the listed ones named.
TEST(HeadlessDriver, AsksOnesOwnServerForItsModelsAsTheWindowDoes) {
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        int exitCode;
        std::string said;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"one listed", {"llama3.2:1b"}, 0, "\nAnswered by llama3.2:1b.\n", {"llama3.2:1b"}},
        {"two listed, none named",
         {"alpha-7b", "beta-13b"},
         1,
         "No model is chosen for the model server at {base}, so nothing was sent. It lists \"alpha-7b\", "
         "\"beta-13b\"",
         {}},
    };
    for (const Case& c : cases) {
        HeadlessHome scratch;
        writeFileAtomically(scratch.home / "config.toml", "");
        ListingModelServer server(c.listed);
        const ProcessResult result = scratch.run({"--base-url", server.baseUrl(), "Say", "hello"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << result.standardOutput << result.standardError;
        const std::string said = replacingAll(c.said, "{base}", server.baseUrl());
        EXPECT_NE(result.standardOutput.find(said), std::string::npos) << c.name << result.standardOutput;
        EXPECT_EQ(server.askedModels(), c.sent) << c.name;
        ASSERT_FALSE(server.http().requests().empty()) << c.name;
        EXPECT_EQ(server.http().requests().front().path, "/v1/models") << c.name;
    }
}

// The second answer streams slowly, so polls see it half written while the first answer, finished,
// is seen again: the printed answer stays one line.
TEST(HeadlessDriver, AnAnswerSeenHalfWrittenStaysOneLine) {
    HeadlessHome scratch;
    FakeHttpServer server;
    server.enqueue("/v1/chat/completions", headlessStream("headless_read_notes.sse"));
    FakeReply slow = headlessStream("headless_answer.sse");
    slow.chunkDelay = std::chrono::milliseconds(20);
    server.enqueue("/v1/chat/completions", slow);

    const ProcessResult result =
        scratch.run({"--base-url", server.baseUrl() + "/v1", "What", "do", "my", "notes", "say?"});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    const std::vector<std::string> lines = splitLines(trimmed(result.standardOutput));
    ASSERT_EQ(lines.size(), 7u) << result.standardOutput;
    EXPECT_EQ(lines[4], "The notes say: buy café beans.");
}

// A base typed without /v1 whose server answers chat only under it: after a 404, or after LM Studio's
// success with "Unexpected endpoint or method", the request goes again with /v1. The answer printed is
// the answer alone; the line saying which base answered goes to standard error.
TEST(HeadlessDriver, ABaseWithoutVersionIsAnsweredUnderV1AndTheLogStaysOutOfTheAnswer) {
    const std::vector<std::pair<const char*, FakeReply>> refusals{
        {"404", FakeReply::withBody(404, "404 page not found")},
        {"unexpected endpoint",
         FakeReply::withBody(200, R"j({"error":"Unexpected endpoint or method. (POST /chat/completions)"})j",
                             {{"Content-Type", "application/json"}})},
    };
    for (const auto& [name, refusal] : refusals) {
        SCOPED_TRACE(name);
        HeadlessHome scratch;
        FakeHttpServer server;
        server.enqueue("/chat/completions", refusal);
        server.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));

        const ProcessResult result = scratch.run({"--base-url", server.baseUrl(), "Say", "hello"});
        ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
        const std::vector<std::string> lines = splitLines(trimmed(result.standardOutput));
        ASSERT_GE(lines.size(), 4u) << result.standardOutput;
        EXPECT_EQ(lines[1], "> Say hello");
        EXPECT_EQ(lines[2], "The notes say: buy café beans.") << result.standardOutput;
        EXPECT_EQ(lines[3], "--- completed · Done");
        EXPECT_EQ(result.standardOutput.find("answered and is used"), std::string::npos)
            << result.standardOutput;
        EXPECT_NE(result.standardError.find(server.baseUrl() + "/v1 answered and is used from now on"),
                  std::string::npos)
            << result.standardError;
    }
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

// Without --yes every question is answered no: a secret read, a command and an edit each end as
// refused, never as waiting for approval, and nothing they asked for happens.
TEST(HeadlessDriver, ARefusedCallEndsAsRefused) {
    HeadlessHome scratch;
    std::filesystem::create_directories(scratch.dir / ".aws");
    writeFileAtomically(scratch.dir / ".aws/credentials", "key = secret-mark\n");
    FakeHttpServer server;
    server.enqueue("/v1/chat/completions", headlessStream("headless_refused_calls.sse"));
    server.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));

    const ProcessResult result = scratch.run({"--base-url", server.baseUrl() + "/v1", "set", "up"});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    const std::string& out = result.standardOutput;
    for (const char* line : {"[tool read_file · refused] {\"target_file\": \"~/.aws/credentials\"}",
                             "[tool run_terminal_command · refused] {\"command\": \"touch made.txt\"",
                             "[tool search_replace · refused] {\"file_path\": \"notes.txt\""})
        EXPECT_NE(out.find(std::string("\n") + line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("awaiting_approval"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret-mark"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(scratch.workspace / "made.txt"));
    EXPECT_EQ(readFileIfExists(scratch.workspace / "notes.txt"), "buy café beans\n");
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

// The program's end takes the commands its tools started with it. Every process a test starts is gone
// after it.
class HeadlessProcesses : public NoLeftoverChildrenTest {
  protected:
    // Runs the driver on its own thread; the model's first reply is `fixture`, the second `then`.
    std::future<ProcessResult> start(const std::string& fixture, std::optional<FakeReply> then = {}) {
        server.enqueue("/v1/chat/completions", headlessStream(fixture));
        if (then)
            server.enqueue("/v1/chat/completions", std::move(*then));
        return std::async(std::launch::async, [this] {
            return scratch.run({"--base-url", server.baseUrl() + "/v1", "--yes", "start", "it"});
        });
    }

    // The program's lock names it.
    pid_t driver() const { return waitForPidFile(scratch.home / "kestrune.lock"); }
    fs::path recordsFolder() const { return scratch.home / "support" / "process-groups"; }
    bool recordsLeft() const { return fs::exists(recordsFolder()) && !fs::is_empty(recordsFolder()); }

    HeadlessHome scratch;
    FakeHttpServer server;
};

TEST_F(HeadlessProcesses, SigtermEndsTheRunningCommandAndAnswersItsCall) {
    std::future<ProcessResult> run = start("headless_run_command.sse");
    const pid_t command = waitForPidFile(scratch.workspace / "command.pid");
    const pid_t driver = this->driver();
    ASSERT_TRUE(command > 0 && driver > 0);
    ASSERT_TRUE(processRunning(command));
    // Recorded once its supervisor has told the program the command's id, which the command may write first.
    EXPECT_TRUE(eventually([&] { return recordsLeft(); })) << "the command's group is recorded while it runs";

    ::kill(driver, SIGTERM);
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.standardOutput << result.standardError;
    EXPECT_FALSE(result.endedBySignal) << "the program ended by itself, in order";
    EXPECT_FALSE(processRunning(command)) << "the command is gone before the program is";
    EXPECT_FALSE(recordsLeft());

    // The call is answered in the history, so the session's next turn reads a closed round.
    const std::vector<Json> history = headlessHistory(result.standardOutput);
    EXPECT_EQ(headlessLineTypes(history),
              (std::vector<std::string>{"system", "user", "assistant", "function_call_output"}))
        << result.standardOutput;
}

TEST_F(HeadlessProcesses, ACommandEndsWithTheProgramKilledWhileItRuns) {
    // The command, and a shell it started in a session of its own (setsid -f), sleep 30 s, then write
    // markers; the program is killed while they sleep and nothing starts again. Only one left
    // running writes its marker, however long a busy machine takes to end them.
    std::future<ProcessResult> run = start("headless_command_writes_later.sse");
    const pid_t command = waitForPidFile(scratch.workspace / "command.pid");
    const pid_t detached = waitForPidFile(scratch.workspace / "detached.pid");
    const pid_t driver = this->driver();
    ASSERT_TRUE(command > 0 && detached > 0 && driver > 0);
    ASSERT_TRUE(eventually([&] { return recordsLeft(); }));

    ::kill(driver, SIGKILL);
    EXPECT_TRUE(run.get().endedBySignal);
    EXPECT_TRUE(eventually([&] { return !processRunning(command); })) << "the command outlived the program";
    EXPECT_TRUE(eventually([&] { return !processRunning(detached); }))
        << "what the command detached outlived the program";
    EXPECT_FALSE(fs::exists(scratch.workspace / "marker.txt"));
    EXPECT_FALSE(fs::exists(scratch.workspace / "detached-marker.txt"));

    // The killed run's record of the group is left; the next start clears it.
    ASSERT_TRUE(recordsLeft());
    const ProcessResult again = scratch.run({"--demo", "hello"});
    EXPECT_EQ(again.exitCode, 0) << again.standardOutput << again.standardError;
    EXPECT_FALSE(recordsLeft());
}

TEST_F(HeadlessProcesses, AJobACommandStartsOutlivesTheCallAndEndsAtQuit) {
    auto answerHeld = std::make_shared<FakeGate>();
    FakeReply answer = headlessStream("headless_job_started.sse");
    answer.hold = answerHeld;
    std::future<ProcessResult> run = start("headless_start_job.sse", std::move(answer));

    // The model has the call's result, so the call has returned: the job must still run. (The model list
    // was asked first.)
    ASSERT_TRUE(server.waitForRequests(3, realTimeout));
    const pid_t job = waitForPidFile(scratch.workspace / "job.pid");
    ASSERT_GT(job, 0);
    EXPECT_TRUE(processRunning(job));
    EXPECT_NE(chatRequests(server).at(1).body.find("exit code: 0"), std::string::npos);
    EXPECT_TRUE(recordsLeft());

    answerHeld->release();
    const ProcessResult result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("The server runs."), std::string::npos);
    EXPECT_FALSE(processRunning(job)) << "the job ends when the program quits";
    EXPECT_FALSE(recordsLeft());
}

// The model's call to run `command`, streamed.
FakeReply commandCall(const std::string& command) {
    const Json arguments{{"command", command}, {"description", "turn on the lifeline"}};
    const Json call{
        {"index", 0},
        {"id", "call_lifeline"},
        {"type", "function"},
        {"function", {{"name", "run_terminal_command"}, {"arguments", encodeJsonLine(arguments)}}}};
    const Json calls{
        {"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", Json::array({call})}}}}})}};
    const Json finish{
        {"choices",
         Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})}};
    return streamedInPieces("data: " + encodeJsonLine(calls) + "\n\ndata: " + encodeJsonLine(finish) +
                            "\n\ndata: [DONE]\n\n");
}

TEST_F(HeadlessProcesses, NothingOfACommandThatKillsOrStopsItsSupervisorAndWatchOutlivesTheProgramsEnd) {
    // The command writes its watch's id (the parent of its supervisor, $PPID), turns on both and
    // detaches a sleep that writes its id; the turn completes and the program ends by itself. A kill
    // that comes after a detach is made by the detached process, once it has written its id: one made
    // by the command ends it before it could detach anything.
    const std::string findWatch = "w=$(awk '/^PPid/{print $2}' /proc/$PPID/status); echo $w > watch.pid; ";
    const std::string detach = "setsid -f sh -c 'echo $$ > detached.pid; exec sleep 1000'; ";
    const std::string detached = "until [ -s detached.pid ]; do sleep 0.01; done; ";
    const auto detachAndKill = [](const std::string& victims) {
        return "setsid -f sh -c \"echo \\$\\$ > detached.pid; kill -9 " + victims + "; exec sleep 1000\"; ";
    };
    const struct {
        std::string name;
        std::string command;
    } cases[] = {
        {"detaches a process that kills its watch and supervisor", detachAndKill("$w $PPID")},
        {"detaches a process that kills its supervisor and watch", detachAndKill("$PPID $w")},
        {"detaches, then kills its supervisor and watch", detach + detached + "kill -9 $PPID $w; "},
        {"stops its watch", "kill -STOP $w; " + detach + detached},
    };
    for (const auto& turnedOn : cases) {
        fs::remove(scratch.workspace / "watch.pid");
        fs::remove(scratch.workspace / "detached.pid");
        server.enqueue("/v1/chat/completions", commandCall(findWatch + turnedOn.command + "exit 0"));
        server.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));
        const ProcessResult result =
            scratch.run({"--base-url", server.baseUrl() + "/v1", "--yes", "start", "it"});
        EXPECT_EQ(result.exitCode, 0) << turnedOn.name << "\n"
                                      << result.standardOutput << result.standardError;

        const pid_t watch = waitForPidFile(scratch.workspace / "watch.pid");
        ASSERT_GT(watch, 0) << turnedOn.name;
        EXPECT_NE(readFileIfExists("/proc/" + std::to_string(watch) + "/comm"), "lifeline watch\n")
            << turnedOn.name << ": its watch outlived the program";
        // Every case detaches before anything can end it.
        const std::string sleep = readFileIfExists(scratch.workspace / "detached.pid").value_or("");
        ASSERT_FALSE(sleep.empty()) << turnedOn.name << ": nothing was detached";
        EXPECT_FALSE(processRunning(std::stoi(sleep)))
            << turnedOn.name << ": the detached sleep outlived the program";
        EXPECT_FALSE(recordsLeft()) << turnedOn.name;
    }
}

} // namespace
