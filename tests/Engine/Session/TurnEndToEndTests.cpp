#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "support/FakeHttpServer.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

FakeReply sseFixture(const std::string& name) {
    FakeReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = readFixture("engine/" + name + ".sse");
    return reply;
}

// A session whose model is the vendor's HTTP client talking to a scripted server on 127.0.0.1.
struct HttpTurnSession : TurnSession {
    FakeHttpServer server;

    HttpTurnSession() {
        home.services.config().setBaseURL(server.baseUrl());
        home.services.router().configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
    }

    std::filesystem::path workspaceFile(const std::string& name) const {
        return std::filesystem::path(home.workspace) / name;
    }
};

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(TurnEndToEnd, APromptReadsEditsWithPermissionRunsACommandAndAnswers) {
    HttpTurnSession session;
    writeText(session.workspaceFile("notes.txt"), "alpha\n");
    for (const char* reply : {"turn_read_file", "turn_search_replace", "turn_terminal", "turn_answer"})
        session.server.enqueue(sseFixture(reply));

    session.actor->submit("Update the notes", {}, SubmitMode::auto_);
    const std::optional<PermissionRequest> asked = askedPermission(session.home);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->toolName, "search_replace");
    EXPECT_EQ(asked->sessionId, session.actor->id());
    session.home.services.permissionBroker()->resolve(asked->id, PermissionDecision::allowOnce);
    ASSERT_TRUE(session.settles());

    EXPECT_EQ(readFileIfExists(session.workspaceFile("notes.txt")), "beta\n");
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::completed);
    EXPECT_EQ(snapshot->activityLine, "Done");
    EXPECT_EQ(snapshot->scrollback.back()->body, "The notes now say beta.");
    EXPECT_EQ(session.historyShape(),
              (std::vector<std::string>{
                  "system", "user:Update the notes", "assistant:Reading the notes.",
                  "function_call_output:call_read", "assistant:", "function_call_output:call_edit",
                  "assistant:", "function_call_output:call_shell", "assistant:The notes now say beta."}));
    const std::vector<Json> history = session.history();
    EXPECT_NE(jsonString(history[3], "output").find("alpha"), std::string::npos);
    EXPECT_NE(jsonString(history[7], "output").find("beta"), std::string::npos)
        << jsonString(history[7], "output");
    EXPECT_EQ(history[2].at("tool_calls").at(0).at("function").at("arguments"),
              R"({"target_file":"notes.txt"})");
    EXPECT_TRUE(historyPairingProblems(history).empty());

    const std::vector<RecordedRequest> requests = session.server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/chat/completions");
    EXPECT_NE(requests[3].body.find("call_shell"), std::string::npos)
        << "every result goes back to the model";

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
    rewind.restoreFiles(session.actor->id(), session.home.workspace, 0);
    EXPECT_EQ(readFileIfExists(session.workspaceFile("notes.txt")), "alpha\n");
}

TEST(TurnEndToEnd, AnErrorEventInTheStreamEndsTheTurnFailed) {
    HttpTurnSession session;
    session.server.enqueue(sseFixture("turn_error_event"));
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.settles());
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot->state, AgentRuntimeState::failed);
    EXPECT_EQ(snapshot->activityLine, "The upstream model crashed");
    EXPECT_EQ(snapshot->scrollback.back()->kind, ScrollbackEntryKind::error);
    // The failed turn's cards may still be on their way to the file when its state shows.
    const std::vector<std::string> kept{"system", "user:go", "card:assistant", "card:error"};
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
    HttpTurnSession session;
    FakeReply endless = sseFixture("turn_answer");
    endless.body.clear();
    endless.chunks = {"data: {\"choices\": [{\"index\": 0, \"delta\": {\"content\": \"Still going\"}}]}\n\n"};
    endless.chunkDelay = 10ms;
    endless.keepOpenWith = ": ping\n\n";
    session.server.enqueue(endless);
    session.actor->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout)) << "the first text arrived";

    session.actor->cancelTurn();
    const auto stopped = session.snapshot();
    EXPECT_EQ(stopped->activityLine, "Cancelled");
    EXPECT_EQ(stopped->state, AgentRuntimeState::idle);
    EXPECT_TRUE(session.server.waitForDisconnect(realTimeout));
    EXPECT_TRUE(session.releaseActor()) << "no turn thread stayed parked";
}

} // namespace
