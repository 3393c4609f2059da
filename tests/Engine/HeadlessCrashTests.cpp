// The real program (the headless driver) killed at a chosen system call, then started again: what the
// crash left must never reach the model wrongly, be put back into files by a rewind, or stay in the
// user's workspace.
#include "Engine/HeadlessHome.hpp"
#include "Engine/Session/UnfinishedToolRound.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/ChatHistory.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

// One event of a streamed chat completion: a data line with a single choice, closed by the blank
// line that ends an event. Without finish the finish_reason key is left out, not set to null.
std::string sseEvent(const Json& delta, const char* finish = nullptr) {
    Json choice{{"index", 0}, {"delta", delta}};
    if (finish)
        choice["finish_reason"] = finish;
    return "data: " + Json{{"choices", Json::array({choice})}}.dump() + "\n\n";
}

// A reply that calls search_replace once.
FakeReply editReply(const std::string& callId, const std::string& file, const std::string& oldText,
                    const std::string& newText) {
    // The arguments travel as JSON text inside the JSON of the call, which is why they are dumped
    // on their own below.
    const Json arguments{{"file_path", file}, {"old_string", oldText}, {"new_string", newText}};
    const Json call{{"index", 0},
                    {"id", callId},
                    {"type", "function"},
                    {"function", {{"name", "search_replace"}, {"arguments", arguments.dump()}}}};
    // The whole call comes in one delta, then an empty delta says that the reply ended in order to
    // call tools. The driver runs the tool and asks the model again, so a turn that is to finish
    // needs a further reply in the queue.
    return streamedInPieces(sseEvent({{"tool_calls", Json::array({call})}}) +
                            sseEvent(Json::object(), "tool_calls") + "data: [DONE]\n\n");
}

// The finish reason "stop" ends the turn, so no request follows this reply.
FakeReply answerReply(const std::string& text) {
    return streamedInPieces(sseEvent({{"content", text}}) + sseEvent(Json::object(), "stop") +
                            "data: [DONE]\n\n");
}

// Lists the entries directly in folder whose names begin with a dot, the form the temporary files
// of a write take. A folder that does not exist makes directory_iterator throw, so it cannot pass
// for one without leftovers.
std::vector<std::string> hiddenEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with('.'))
            names.push_back(entry.path().filename().string());
    return names;
}

// One session of the driver against the fake model service; prompts and rewinds may be cut short.
class HeadlessCrashTest : public ::testing::Test {
  protected:
    // A skip in SetUp also keeps the test's body from running, so the tests of this fixture need
    // no check of their own.
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the crash point is preloaded only into uninstrumented programs";
#endif
    }

    // Shared by the runs of a test, so that a restarted driver picks up the history of the one
    // that was killed.
    static constexpr const char* sessionId = "crash-session";
    // GoogleTest builds a new fixture for each test, so no files or queued replies carry over from
    // one to the next.
    HeadlessHome scratch;
    FakeHttpServer server;

    // Asks ZoriPaths for the folder instead of repeating its layout here. The workspace is needed
    // as well as the session's id.
    fs::path sessionFolder() const {
        return ZoriPaths(scratch.home, scratch.home / "support")
            .sessionDirectory(scratch.workspace.string(), sessionId);
    }
    std::vector<Json> history() const {
        return historyLines(sessionFolder() / "chat_history.jsonl");
    }
    // The text for an absent file differs from an empty string, so a comparison can tell a deleted
    // file from an emptied one.
    std::string workspaceFile(const std::string& name) const {
        return readFileIfExists(scratch.workspace / name).value_or("<missing>");
    }

    // With --yes the edits go ahead; without it the driver answers every question with no and the
    // tool call ends as refused. The crash point reaches the driver through its environment, and
    // an empty map lets it run to its end.
    ProcessResult prompt(const std::string& text, const std::optional<CrashPoint>& crash = std::nullopt) {
        return scratch.run({"--base-url", server.baseUrl() + "/v1", "--yes", "--session", sessionId, text},
                           crash ? crash->environment() : std::map<std::string, std::string>{});
    }
    // A prompt whose reply edits a file, then answers.
    void edit(const std::string& file, const std::string& oldText, const std::string& newText) {
        // One turn takes two requests: the first reply carries the call, the second ends the turn
        // once the tool has run. The call id comes from the new text, so the edits to v1 and v2
        // are call-v1 and call-v2.
        server.enqueue("/v1/chat/completions", editReply("call-" + newText, file, oldText, newText));
        server.enqueue("/v1/chat/completions", answerReply("Edited."));
        const ProcessResult result = prompt("edit " + file);
        ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    }
    // Prompts are numbered from 0, and the files go back to what they were before the target
    // prompt. No server is named, as the rewind works on what the session has stored.
    ProcessResult rewind(int target, const std::optional<CrashPoint>& crash = std::nullopt) {
        return scratch.run({"--session", sessionId, "--rewind", std::to_string(target)},
                           crash ? crash->environment() : std::map<std::string, std::string>{});
    }
    // After a death by signal exitCode holds the signal's number. A driver that ended by itself
    // never met its crash point, and whatever the test checks next would prove nothing.
    void expectKilled(const ProcessResult& result) {
        EXPECT_TRUE(result.endedBySignal && result.exitCode == SIGKILL)
            << "the crash point was not reached: " << result.exitCode << "\n"
            << result.standardOutput << result.standardError;
    }
};

TEST_F(HeadlessCrashTest, AnEditWhoseResultLineACrashCutOffIsReportedToTheModelOnTheNextPrompt) {
    server.enqueue("/v1/chat/completions", editReply("call-edit", "notes.txt", "café", "tea"));
    expectKilled(
        prompt("change the notes", CrashPoint{.call = "write", .match = "\"function_call_output\""}));
    EXPECT_EQ(workspaceFile("notes.txt"), "buy tea beans\n") << "the edit was made";
    // The kill came before the write of the result went through, so the history ends with a call
    // that nothing answers, although the file has changed.
    EXPECT_EQ(headlessLineTypes(history()), (std::vector<std::string>{"system", "user", "assistant"}));

    // A single reply is queued, because the interrupted call must be closed from the history and
    // not run again.
    server.enqueue("/v1/chat/completions", answerReply("It was."));
    const ProcessResult next = prompt("was the edit made?");
    ASSERT_EQ(next.exitCode, 0) << next.standardOutput << next.standardError;
    const std::vector<Json> lines = history();
    // The result that was lost now has a line between its call and the new prompt, so the call is
    // paired again.
    EXPECT_EQ(headlessLineTypes(lines),
              (std::vector<std::string>{"system", "user", "assistant", "function_call_output", "user",
                                        "assistant"}));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(jsonString(lines[3], "call_id"), "call-edit");
    EXPECT_EQ(jsonString(lines[3], "output"), UnfinishedToolRound::interruptedOutput);
    // The model hears of the call and of its unknown outcome, and that no reply followed it.
    const std::vector<RecordedRequest> requests = chatRequests(server);
    // One request comes from the killed run and one from the run after it.
    ASSERT_EQ(requests.size(), 2u);
    const Json sent = parseJson(requests[1].body).value_or(Json());
    std::vector<std::string> roles;
    for (const Json& message : sent["messages"])
        roles.push_back(jsonString(message, "role"));
    // The second assistant entry has no line in the history checked above: it is put in for the
    // request, between the tool result and the new prompt.
    EXPECT_EQ(roles, (std::vector<std::string>{"system", "user", "assistant", "tool", "assistant", "user"}));
    EXPECT_NE(requests[1].body.find("call-edit"), std::string::npos);
    EXPECT_NE(requests[1].body.find("it may have run"), std::string::npos);
}

TEST_F(HeadlessCrashTest, ARewindCutShortAfterTheHistoryCutNeverPutsAbandonedContentBack) {
    // The edit from v0 to v1 below is prompt 0 and the one from v1 to v2 is prompt 1.
    writeFileAtomically(scratch.workspace / "G.txt", "v0");
    edit("G.txt", "v0", "v1");
    edit("G.txt", "v1", "v2");
    // Back to prompt 0 (kept, unanswered; G.txt as it was before it), killed once the history is cut.
    expectKilled(rewind(0, CrashPoint{.call = "rename", .match = "chat_history.jsonl", .after = true}));
    // The files are put back before the history is cut, so a kill just after the cut finds G.txt
    // restored already.
    EXPECT_EQ(workspaceFile("G.txt"), "v0");

    // The next prompt takes the number 1 again, and leaves G.txt alone.
    server.enqueue("/v1/chat/completions", editReply("call-h", "H.txt", "", "h"));
    server.enqueue("/v1/chat/completions", answerReply("Made H."));
    ASSERT_EQ(prompt("make H.txt").exitCode, 0);

    // Undoes the new prompt 1, which touched H.txt alone. The abandoned prompt 1 had found G.txt
    // at v1, so a rewind that used its copy would leave v1 here.
    const ProcessResult rewound = rewind(1);
    ASSERT_EQ(rewound.exitCode, 0) << rewound.standardOutput << rewound.standardError;
    EXPECT_EQ(workspaceFile("G.txt"), "v0") << "the abandoned prompt 1's copy of G.txt stays out";
    // The empty old_string made H.txt a new file, so going back to before that prompt means
    // removing it.
    EXPECT_FALSE(fs::exists(scratch.workspace / "H.txt"));
}

TEST_F(HeadlessCrashTest, ANewConversationCutShortAfterTheOldHistoryMovedNeverPutsAbandonedContentBack) {
    writeFileAtomically(scratch.workspace / "G.txt", "v0");
    edit("G.txt", "v0", "v1");
    // Killed once the old history has moved to conversations/.
    expectKilled(prompt("/new", CrashPoint{.call = "rename", .match = "conversations", .after = true}));

    server.enqueue("/v1/chat/completions", editReply("call-h", "H.txt", "", "h"));
    server.enqueue("/v1/chat/completions", answerReply("Made H."));
    ASSERT_EQ(prompt("make H.txt").exitCode, 0);

    // Numbering starts at 0 again in the new conversation, so this undoes the prompt that made
    // H.txt. The old prompt 0 had found G.txt at v0, and using its copy would throw away the
    // finished edit to v1.
    const ProcessResult rewound = rewind(0);
    ASSERT_EQ(rewound.exitCode, 0) << rewound.standardOutput << rewound.standardError;
    EXPECT_EQ(workspaceFile("G.txt"), "v1") << "the old conversation's copy of G.txt stays out";
    EXPECT_FALSE(fs::exists(scratch.workspace / "H.txt"));
}

TEST_F(HeadlessCrashTest, ASecondProcessOnTheSameAgentHomeIsRefusedWhateverItsSupportFolder) {
    // The first finds its home in the environment and its support folder under XDG_DATA_HOME; it is
    // held while it writes its prompt line.
    const fs::path note = scratch.dir / "held";
    ProcessRequest first = scratch.request(
        {"--demo", "--session", sessionId, "hello"},
        [&] {
            // With hold the process stops at the matching write instead of dying there, and it
            // leaves its pid in the note.
            auto variables =
                CrashPoint{.call = "write", .match = "\"type\":\"user\"", .hold = true, .note = note}
                    .environment();
            // The home arrives through the environment here but by name in the second run, and
            // both must still meet at the same lock.
            variables["ZORI_HOME"] = scratch.home.string();
            return variables;
        }(),
        false);
    // Started without waiting for its end, as it must still hold the home when the second one
    // comes.
    ChildProcess held(first);
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    // The note is created before its pid is written: wait for the pid itself.
    std::string pid;
    while (pid.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = readFileIfExists(note).value_or("");
    }
    // The pid is needed for the expected message and for the kill below, and std::stoi throws on
    // an empty text.
    ASSERT_FALSE(pid.empty()) << "the first process never reached its prompt line";

    // The second names the home, so its support folder is the home's own.
    const ProcessResult second = scratch.run({"--demo", "--session", sessionId, "hello again"});
    EXPECT_EQ(second.exitCode, 70) << second.standardOutput << second.standardError;
    EXPECT_NE(second.standardError.find("Already in use by Kestrune process " + pid), std::string::npos)
        << second.standardError;
    // The lock named must be the one in the home, since the two runs have different support
    // folders and would not meet there.
    EXPECT_NE(second.standardError.find((scratch.home / "kestrune.lock").string()), std::string::npos)
        << second.standardError;
    ::kill(std::stoi(pid), SIGKILL);
    EXPECT_TRUE(held.wait().endedBySignal);
    // The first was stopped before its prompt line went out, so a user line here could only come
    // from the second.
    EXPECT_EQ(headlessLineTypes(history()), (std::vector<std::string>{"system"})) << "one writer only";
}

TEST_F(HeadlessCrashTest, ARestartWithinASecondOfACrashClearsTheCrashsTemporaryFiles) {
    expectKilled(scratch.run({"--demo", "--session", sessionId, "hello"},
                             CrashPoint{.call = "rename", .match = "summary.json"}.environment()));
    // Without a leftover the last check would pass and prove nothing.
    ASSERT_FALSE(hiddenEntries(sessionFolder()).empty()) << "the summary's temporary file is left";

    // Started straight after the kill, so the leftover is only moments old and must be cleared all
    // the same.
    const ProcessResult again = scratch.run({"--demo", "--session", sessionId, "hello"});
    ASSERT_EQ(again.exitCode, 0) << again.standardOutput << again.standardError;
    EXPECT_EQ(hiddenEntries(sessionFolder()), std::vector<std::string>{});
}

TEST(HeadlessCrash, AnEditKilledWhileWritingLeavesNothingInTheWorkspace) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the crash point is preloaded only into uninstrumented programs";
#endif
    // The two points lie on either side of the new content being complete: at the write itself,
    // and after the finished copy has been given a temporary name in the workspace.
    const struct {
        const char* name;
        CrashPoint crash;
    } cases[] = {
        {"while the new content is written", {.call = "write", .match = "buy tea beans"}},
        {"once it is linked under a temporary name",
         {.call = "linkat", .match = ".kestrune-copy-", .after = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh home and server, which the fixture would share between them.
        HeadlessHome scratch;
        FakeHttpServer server;
        const std::vector<std::string> session{"--base-url", server.baseUrl() + "/v1", "--yes", "--session",
                                               "crash-session"};
        // Copies the common arguments at each call, so the first prompt does not stay in the
        // second run's command line.
        auto with = [&](std::string prompt) {
            std::vector<std::string> arguments = session;
            arguments.push_back(std::move(prompt));
            return arguments;
        };
        server.enqueue("/v1/chat/completions", editReply("call-edit", "notes.txt", "café", "tea"));
        const ProcessResult crashed = scratch.run(with("change the notes"), c.crash.environment());
        EXPECT_TRUE(crashed.endedBySignal) << crashed.standardOutput << crashed.standardError;

        // The killed run used up the only reply queued before it, so this one goes to the run that
        // follows.
        server.enqueue("/v1/chat/completions", answerReply("Fine."));
        const ProcessResult next = scratch.run(with("go on"));
        ASSERT_EQ(next.exitCode, 0) << next.standardOutput << next.standardError;
        EXPECT_EQ(hiddenEntries(scratch.workspace), std::vector<std::string>{});
        const std::string notes = readFileIfExists(scratch.workspace / "notes.txt").value_or("");
        // The old and the new text are both accepted, as long as the file is whole. A file cut
        // short or gone, which reads as empty, fails.
        EXPECT_TRUE(notes == "buy café beans\n" || notes == "buy tea beans\n") << notes;
    }
}

} // namespace

// The program killed right after it kept a failed turn's cards: what the user saw is in the history as
// lines of their own, dated, beside a conversation that holds the prompts and, after each, what its answer
// showed with a note that an error cut it off.
TEST_F(HeadlessCrashTest, CardsKeptByAFailedTurnSurviveAKill) {
    // Some text and then an error object where the finish should be, so the turn fails with part
    // of its answer already shown.
    const auto failingReply = [] {
        return streamedInPieces(sseEvent({{"content", "Starting"}}) + "data: " +
                                Json{{"error", {{"message", "The upstream model crashed"}}}}.dump() + "\n\n");
    };
    server.enqueue("/v1/chat/completions", failingReply());
    prompt("first prompt");
    server.enqueue("/v1/chat/completions", failingReply());
    expectKilled(
        prompt("second prompt", CrashPoint{.call = "write", .match = "Model server error", .after = true}));

    // This is the date loading gives to lines that carry none. No message here can have been
    // written at the epoch, so finding it means that the line was stored undated.
    const Date loadedAt{std::chrono::milliseconds{0}};
    const ChatHistory::Contents contents =
        ChatHistory::loadWithCards(sessionFolder() / "chat_history.jsonl", loadedAt);
    std::vector<std::string> conversation;
    for (const ConversationMessage& message : contents.messages) {
        // The system prompt's text is left out, so the expected list does not depend on its
        // wording.
        conversation.push_back(std::string(rawValue(message.role)) + ":" +
                               (message.role == MessageRole::system ? "" : message.content));
        if (message.role == MessageRole::user) {
            EXPECT_NE(message.createdAt, loadedAt) << message.content << " is dated";
        }
    }
    const std::string cut = "assistant:Starting\n\n[An error cut this answer off here.]";
    EXPECT_EQ(conversation,
              (std::vector<std::string>{"system:", "user:first prompt", cut, "user:second prompt", cut}));
    std::vector<std::string> cards;
    for (const PlacedScrollbackEntry& placed : contents.cards) {
        // The position counts the conversation's messages before the card: 2 is after the system
        // message and the first prompt, 3 after the first cut answer, and 4 and 5 repeat this for
        // the second turn.
        cards.push_back(std::to_string(placed.position) + " " + placed.entry.title + ": " +
                        placed.entry.body);
        EXPECT_NE(placed.entry.createdAt, loadedAt) << placed.entry.body << " is dated";
    }
    ASSERT_EQ(cards.size(), 4u) << testing::PrintToString(cards);
    // Only the place and the text of an answer's card are compared here; its title is left open.
    EXPECT_EQ(cards[0].substr(0, 2), "2 ");
    EXPECT_TRUE(cards[0].ends_with(": Starting")) << cards[0];
    EXPECT_EQ(cards[1], "3 Model server error: The upstream model crashed");
    EXPECT_EQ(cards[2].substr(0, 2), "4 ");
    EXPECT_TRUE(cards[2].ends_with(": Starting")) << cards[2];
    EXPECT_EQ(cards[3], "5 Model server error: The upstream model crashed");
}

// The program killed just after it wrote down what an answer still streaming had shown (a second after
// its first text): a reload shows it and that its turn was interrupted, and the next prompt goes to the model
// after the first one, without it.
TEST_F(HeadlessCrashTest, AnAnswerKilledWhileStreamingShowsWhatHadBeenWrittenDown) {
    // The pieces are sent 1.1 seconds apart. What is written a second after the first text
    // therefore already holds the second piece, while the finish is still to come and the turn is
    // open when the kill falls.
    FakeReply reply =
        FakeReply::streamed({sseEvent({{"content", "The first half"}}), sseEvent({{"content", " and more"}}),
                             sseEvent(Json::object(), "stop") + "data: [DONE]\n\n"},
                            {{"Content-Type", "text/event-stream"}});
    // At least a second between the pieces, however loaded the machine.
    reply.chunkDelay = std::chrono::milliseconds{1'100};
    server.enqueue("/v1/chat/completions", std::move(reply));
    expectKilled(
        prompt("a long question", CrashPoint{.call = "write", .match = "\"streamed\"", .after = true}));

    const ChatHistory::Contents contents =
        ChatHistory::loadWithCards(sessionFolder() / "chat_history.jsonl", currentDate());
    ASSERT_EQ(contents.cards.size(), 2u);
    EXPECT_EQ(contents.cards[0].position, 2u) << "after the prompt";
    EXPECT_EQ(contents.cards[0].entry.kind, ScrollbackEntryKind::assistant);
    EXPECT_EQ(contents.cards[0].entry.body, "The first half and more");
    // It shares the position of the card before it, because a card adds no message to the
    // conversation.
    EXPECT_EQ(contents.cards[1].position, 2u);
    EXPECT_EQ(contents.cards[1].entry.title, "Interrupted before the turn finished")
        << "the turn never ended";

    server.enqueue("/v1/chat/completions", answerReply("Answered."));
    const ProcessResult next = prompt("next question");
    ASSERT_EQ(next.exitCode, 0) << next.standardOutput << next.standardError;
    const std::vector<RecordedRequest> requests = chatRequests(server);
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> sent;
    const Json body = parseJson(requests[1].body).value_or(Json::object());
    // System messages are skipped, so that the list shows just what was said in the session.
    for (const Json& message : body.value("messages", Json::array()))
        if (jsonString(message, "role") != "system")
            sent.push_back(jsonString(message, "role") + ":" + jsonString(message, "content"));
    // The answer never reached the conversation: its prompt is sent with the next one.
    EXPECT_EQ(sent, (std::vector<std::string>{"user:a long question\n\nnext question"}));
    const ChatHistory::Contents after =
        ChatHistory::loadWithCards(sessionFolder() / "chat_history.jsonl", currentDate());
    ASSERT_EQ(after.cards.size(), 2u) << "the next prompt keeps the piece and its note where they were";
    // The conversation has grown, but positions count from its start, so 2 is still right after
    // the first prompt.
    EXPECT_EQ(after.cards[0].position, 2u);
    EXPECT_EQ(after.cards[1].position, 2u);
}
