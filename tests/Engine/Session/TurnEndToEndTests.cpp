/*
 * Runs whole turns through the real HTTP client against a local scripted server, and checks the
 * files, the history, the snapshot and the requests that result. FixtureServerSession points the
 * session's configuration at the server; a test then queues one reply for each request it expects,
 * submits a prompt and waits for the turn to settle. Notices to the user pass through the main
 * thread's queue, so tests run that queue before looking for them. Some tests also stop a turn,
 * move the workspace away or reopen the session between turns.
 */
#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "support/FakeHttpServer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The content type marks the reply as an event stream, and the body is a recorded stream from the
// fixtures folder.
FakeReply sseFixture(const std::string& name) {
    FakeReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = readFixture("engine/" + name + ".sse");
    return reply;
}

// A session whose model is the vendor's HTTP client talking to a scripted server on 127.0.0.1.
struct FixtureServerSession : TurnSession {
    FakeHttpServer server;

    FixtureServerSession() {
        home.services.config().setBaseURL(server.baseUrl());
        home.services.router().configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
    }

    std::filesystem::path workspaceFile(const std::string& name) const {
        return std::filesystem::path(home.workspace) / name;
    }
};

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is written out by the time this returns.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(TurnEndToEnd, APromptReadsEditsWithPermissionRunsACommandAndAnswers) {
    FixtureServerSession session;
    writeText(session.workspaceFile("notes.txt"), "alpha\n");
    for (const char* reply : {"turn_read_file", "turn_search_replace", "turn_terminal", "turn_answer"})
        session.server.enqueue(sseFixture(reply));

    session.actor->submit("Update the notes", {}, SubmitMode::auto_);
    // The read came first and raised no question, so the first one shown belongs to the edit.
    const std::optional<PermissionRequest> asked = askedPermission(session.home);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->toolName, "search_replace");
    EXPECT_EQ(asked->sessionId, session.actor->id());
    // The only answer given in this test. The terminal command that follows must run without a
    // question, or the turn would not settle.
    session.home.services.permissionBroker()->resolve(asked->id, PermissionDecision::allowOnce);
    ASSERT_TRUE(session.settles());

    EXPECT_EQ(readFileIfExists(session.workspaceFile("notes.txt")), "beta\n");
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Done");
    EXPECT_EQ(snapshot->scrollback.back()->body, "The notes now say beta.");
    // Each assistant entry with a call is followed by that call's output. Counting from 0, the
    // read's output is entry 3, the edit's is 5 and the command's is 7, which the checks below
    // rely on.
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{
                  "system", "user:Update the notes", "assistant:Reading the notes.",
                  "function_call_output:call_read", "assistant:", "function_call_output:call_edit",
                  "assistant:", "function_call_output:call_shell", "assistant:The notes now say beta."}));
    const std::vector<Json> history = session.history();
    EXPECT_NE(jsonString(history[3], "output").find("alpha"), std::string::npos);
    // The command ran after the edit, so its output must show the new text.
    EXPECT_NE(jsonString(history[7], "output").find("beta"), std::string::npos)
        << jsonString(history[7], "output");
    // The arguments are kept as the text the model sent, not as a parsed object.
    EXPECT_EQ(history[2].at("tool_calls").at(0).at("function").at("arguments"),
              R"({"target_file":"notes.txt"})");
    EXPECT_TRUE(historyPairingProblems(history).empty());

    const std::vector<RecordedRequest> requests = session.server.requests();
    // Three replies with a call and one final answer make four requests.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/chat/completions");
    EXPECT_NE(requests[3].body.find("call_shell"), std::string::npos)
        << "every result goes back to the model";

    // The notification may come after the turn has settled, so the main thread's queue is run
    // until it is there.
    ASSERT_TRUE(eventually([&] {
        session.home.mainThread->runPending();
        return !session.home.turnNotifications->calls().empty();
    }));
    EXPECT_EQ(session.home.turnNotifications->calls()[0].outcome,
              TurnNotificationService::Outcome::completed);

    // The prompt's checkpoint holds the file as it was before the edit.
    RewindSnapshotStore& rewind = *session.home.services.rewindSnapshots();
    const std::vector<RewindPoint> points = rewind.listPoints(session.actor->id(), session.home.workspace);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].promptIndex, 0);
    EXPECT_EQ(points[0].userPreview, "Update the notes");
    EXPECT_EQ(points[0].fileCount, 1);
    // Goes back to the state before prompt 0, so the allowed edit from alpha to beta is undone on
    // disk.
    rewind.restoreFiles(session.actor->id(), session.home.workspace, 0);
    EXPECT_EQ(readFileIfExists(session.workspaceFile("notes.txt")), "alpha\n");
}

TEST(TurnEndToEnd, AnErrorEventInTheStreamEndsTheTurnFailed) {
    FixtureServerSession session;
    session.server.enqueue(sseFixture("turn_error_event"));
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::failed);
    // The line shown to the user is the message from the error event itself.
    EXPECT_EQ(snapshot->activityLine, "The upstream model crashed");
    EXPECT_EQ(snapshot->scrollback.back()->kind, ScrollbackEntryKind::error);
    // The failed turn's cards may still be on their way to the file when its state shows.
    const std::vector<std::string> kept{"system", "user:go", "card:assistant", "cut_reply", "card:error"};
    EXPECT_TRUE(eventually([&] { return session.historyShape() == kept; }))
        << "no answer was recorded: what it showed is kept as cards; the history holds "
        << testing::PrintToString(session.historyShape());
    ASSERT_TRUE(eventually([&] {
        session.home.mainThread->runPending();
        return !session.home.turnNotifications->calls().empty();
    }));
    EXPECT_EQ(session.home.turnNotifications->calls()[0].outcome, TurnNotificationService::Outcome::failed);
}

TEST(TurnEndToEnd, StoppingWhileTheReplyStreamsClosesTheConnection) {
    FixtureServerSession session;
    FakeReply endless = sseFixture("turn_answer");
    // The recorded body is dropped, and the reply is sent as chunks instead.
    endless.body.clear();
    endless.chunks = {"data: {\"choices\": [{\"index\": 0, \"delta\": {\"content\": \"Still going\"}}]}\n\n"};
    endless.chunkDelay = 10ms;
    // Lines that begin with a colon are comments in an event stream. They keep the connection busy
    // without adding text, so the reply does not end by itself and only the cancel can end the
    // turn.
    endless.keepOpenWith = ": ping\n\n";
    session.server.enqueue(endless);
    session.actor->submit("go", {}, SubmitMode::auto_);
    // Waits for a timer on the session's clock, the sign that the first text was taken in;
    // cancelling earlier would not test a reply in mid-stream.
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout)) << "the first text arrived";

    session.actor->cancelTurn();
    // Taken right after the cancel, without waiting for the turn to settle.
    const auto stopped = session.snapshot();
    EXPECT_EQ(stopped->activityLine, "Cancelled");
    EXPECT_EQ(stopped->state, AgentRuntimeState::idle);
    // The server has to see the connection drop; a session that only looks idle while the stream
    // goes on would fail here.
    EXPECT_TRUE(session.server.waitForDisconnect(realTimeout));
    EXPECT_TRUE(session.releaseActor()) << "no turn thread stayed parked";
}

// The session's folder moved away while it is open: its command cannot start, and the session says
// the folder is missing (not only the command's error) until it is back.
TEST(TurnEndToEnd, AFolderMovedAwayIsSaidForTheSession) {
    FixtureServerSession session;
    const std::filesystem::path workspace = session.home.workspace;
    EXPECT_FALSE(session.snapshot()->workspaceMissing);
    std::filesystem::rename(workspace, workspace.string() + "-moved");
    // The first reply asks for the command, and the second answers once the command's failure has
    // been sent back.
    session.server.enqueue(sseFixture("turn_terminal"));
    session.server.enqueue(sseFixture("turn_answer"));
    session.actor->submit("Show the notes", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    const std::vector<RecordedRequest> requests = session.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request carries the command's result, so the model learns of the failure and the
    // turn can still complete.
    EXPECT_NE(requests[1].body.find("Failed to run command: "), std::string::npos) << requests[1].body;
    EXPECT_TRUE(session.snapshot()->workspaceMissing);

    std::filesystem::rename(workspace.string() + "-moved", workspace);
    // This turn makes no tool call, so the flag has to be cleared by the turn itself and not by a
    // command that succeeds.
    session.server.enqueue(sseFixture("turn_answer"));
    session.actor->submit("And now?", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    EXPECT_FALSE(session.snapshot()->workspaceMissing);
}

// A folder moved away, deleted or put back while the session rests is said when the session is told to
// look, without a turn: the snapshot the interface is handed changes, and only when the answer does.
TEST(TurnEndToEnd, AFolderMovedWhileTheSessionRestsIsSaidWithoutATurn) {
    FixtureServerSession session;
    const std::filesystem::path workspace = session.home.workspace;
    const std::string moved = workspace.string() + "-moved";
    ASSERT_FALSE(session.snapshot()->workspaceMissing);
    // The steps build on one another: moved away gives missing, no change leaves it missing, moved
    // back clears it, and deleting the folder sets it again. The second step is the one that must
    // not produce a new snapshot.
    const struct {
        std::function<void()> change;
        bool missing;
    } steps[] = {
        {[&] { std::filesystem::rename(workspace, moved); }, true},
        {[] {}, true},
        {[&] { std::filesystem::rename(moved, workspace); }, false},
        {[&] { std::filesystem::remove_all(workspace); }, true},
    };
    for (const auto& step : steps) {
        const auto before = session.actor->cachedSnapshot();
        step.change();
        session.actor->noticeWorkspace();
        const auto after = session.actor->cachedSnapshot();
        EXPECT_EQ(after->workspaceMissing, step.missing);
        // Compares the snapshot pointers, not their contents: the same object must be handed out
        // while the answer stays the same, and a different one once it changes.
        EXPECT_EQ(after != before, before->workspaceMissing != step.missing);
    }
    // None of the steps may have reached the model.
    EXPECT_TRUE(session.server.requests().empty());
}

// The workspace's rules file and the user's preference notes, edited between turns and while the session
// is closed: each request carries them as they stand when it is sent.
TEST(TurnEndToEnd, EachTurnSendsTheRulesAsTheyStandAlsoAfterAReopen) {
    FixtureServerSession session;
    const ZoriPaths paths = session.home.services.paths();
    const auto setRules = [&](const std::string& rule, const std::string& note) {
        writeText(session.workspaceFile("AGENTS.md"), "# Rules\n" + rule + "\n");
        UserPreferencesStore::save(paths, UserPreferences(true, true, {note}));
    };
    // Returns the body of the one request the turn sent. With none, or more than one, it returns
    // an empty string, and the caller's search for the rule then fails.
    const auto sentTurn = [&](const std::string& prompt) {
        session.server.enqueue(sseFixture("turn_answer"));
        const std::size_t before = session.server.requests().size();
        session.actor->submit(prompt, {}, SubmitMode::auto_);
        EXPECT_TRUE(session.settles());
        const std::vector<RecordedRequest> requests = session.server.requests();
        return requests.size() == before + 1 ? requests.back().body : std::string();
    };
    struct Step {
        std::string rule;
        std::string note;
        bool reopenFirst = false;
    };
    const std::vector<Step> steps{
        {"Answer in French.", "Call me Ada."},
        {"Answer in Welsh.", "Call me Grace."},
        {"Answer in Latin.", "Call me Edsger.", true},
    };
    // Collects the rules and notes of past steps. By the third step it holds four texts, none of
    // which may appear in the request.
    std::vector<std::string> earlier;
    for (const Step& step : steps) {
        if (step.reopenFirst) {
            // The old actor has to be let go and its follow-up work run before the session is
            // opened again from its stored summary.
            ASSERT_TRUE(session.releaseActor());
            session.home.followUps->runPending();
            session.actor = session.home.activated(
                *session.home.services.sessions().findSummary(session.summary.info.id));
            session.home.followUps->runPending();
        }
        // Written after a reopen and before the prompt, so what was read while the session was
        // being activated is not enough: the turn has to read the files anew.
        setRules(step.rule, step.note);
        const std::string body = sentTurn("go on");
        EXPECT_NE(body.find(step.rule), std::string::npos) << step.rule;
        EXPECT_NE(body.find(step.note), std::string::npos) << step.note;
        // A rule that had been stored in the conversation would come back here alongside the new
        // one.
        for (const std::string& stale : earlier)
            EXPECT_EQ(body.find(stale), std::string::npos) << stale << " was sent again with " << step.rule;
        earlier.push_back(step.rule);
        earlier.push_back(step.note);
    }
}

} // namespace
