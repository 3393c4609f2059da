// The turn loop: a prompt answered through tool rounds (reply, call, result, each recorded in the
// conversation and the chat history file), against appending the same lines to the file alone; how
// long a stop takes to reach the reply being streamed, against cancelling the stream directly; and
// what a round costs in a long conversation (its token estimate before sampling, and a whole prompt)
// at 100, 1,000 and 2,000 turns, which should not grow with the conversation.
#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "SessionBenchSupport.hpp"
#include "Support/OneShot.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/Permissions/PermissionGate.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

namespace {

using namespace kestrune;

class InstantTool : public BuiltInTool {
  public:
    InstantTool() : BuiltInTool(makeDefinition()) {}
    ToolResult run(const std::string&, const ToolContext&, std::stop_token) const override {
        return ToolResult::ok("42 lines of output");
    }

  private:
    static ToolDefinition makeDefinition() {
        ToolDefinition definition;
        definition.name = "instant_probe";
        definition.isReadOnly = true;
        return definition;
    }
};

SampleStream finishedReply(std::vector<SampleEvent> events) {
    auto [stream, producer] = makeStream<SampleEvent>();
    for (SampleEvent& event : events)
        producer->yield(std::move(event));
    producer->finish();
    return std::move(stream);
}

// A home with the instant tool registered and one session in it.
struct TurnBenchHome : bench::BenchHome {
    std::string workspace = (root / "workspace").string();
    std::shared_ptr<SessionActor> actor;

    TurnBenchHome() {
        std::filesystem::create_directories(workspace);
        services->tools().registry()->registerTool(std::make_shared<InstantTool>());
        newSession();
    }
    ~TurnBenchHome() { actor.reset(); }

    // A fresh session, so every prompt starts from the same short conversation.
    void newSession() {
        actor.reset();
        SessionActor::Setup setup;
        setup.summary = services->sessions().createSession(workspace, "zori-4");
        setup.permissions = std::make_shared<PermissionGate>(
            PermissionMode::ask, services->permissionGrants(), services->permissionBroker());
        actor = SessionActor::create(*services, std::move(setup));
        actor->markViewingHistory(true);
        actor->activate();
    }

    // Reads the published snapshot, which never waits for the session.
    void waitUntilIdle() const {
        while (actor->cachedSnapshot()->isRunning)
            std::this_thread::yield();
    }
};

// One prompt of a new session answered after `rounds` tool rounds: each round a streamed reply with
// one call, the call run under the gate on a thread of its own, its result recorded, and the next
// sample.
void BM_PromptThroughToolRounds(benchmark::State& state) {
    const std::int64_t rounds = state.range(0);
    TurnBenchHome home;
    std::int64_t prompt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        home.newSession();
        for (std::int64_t round = 0; round < rounds; ++round) {
            const std::string id = "call-" + std::to_string(prompt) + "-" + std::to_string(round);
            home.model->add(
                finishedReply({SampleEvent::textDelta("Looking at the file."),
                               SampleEvent::toolCallStart(id, "instant_probe"),
                               SampleEvent::toolCallFinish({id, "instant_probe", R"({"n":1})"})}));
        }
        home.model->add(finishedReply({SampleEvent::textDelta("Done.")}));
        ++prompt;
        state.ResumeTiming();
        home.actor->submit("prompt " + std::to_string(prompt), {}, SubmitMode::auto_);
        home.waitUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_PromptThroughToolRounds)
    ->ArgName("rounds")
    ->Arg(10)
    ->Arg(40)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Anchor: the lines those rounds leave in the chat history file, appended directly.
void BM_AnchorAppendRoundLines(benchmark::State& state) {
    const std::int64_t rounds = state.range(0);
    TurnBenchHome home;
    const Json assistant{
        {"type", "assistant"},
        {"content", "Looking at the file."},
        {"tool_calls", Json::array({Json{{"id", "call"},
                                         {"type", "function"},
                                         {"function", {{"name", "instant_probe"}, {"arguments", "{}"}}}}})}};
    const Json result{
        {"type", "function_call_output"}, {"call_id", "call"}, {"name", "instant_probe"}, {"output", "42"}};
    for (auto _ : state) {
        for (std::int64_t round = 0; round < rounds; ++round) {
            home.services->sessions().appendHistoryRecord(assistant, home.actor->id(), home.workspace);
            home.services->sessions().appendHistoryRecord(result, home.actor->id(), home.workspace);
        }
    }
    state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_AnchorAppendRoundLines)->ArgName("rounds")->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// A session `turns` prompts long, loaded from its chat history file and activated: each prompt about
// 160 characters, each answer about 480, with accented words so every text takes the full Unicode
// path; some 300,000 tokens at 2,000 turns, within the model's target, so nothing is compacted. The
// session's follow-up work (the load's compaction check, summary saves) runs when the bench says, so
// none of it outlives the home.
struct LongSessionHome : TurnBenchHome {
    std::shared_ptr<ManualExecutor> followUps = std::make_shared<ManualExecutor>();

    explicit LongSessionHome(std::int64_t turns) {
        SessionActor::Setup setup;
        setup.followUps = followUps;
        setup.summary = services->sessions().createSession(workspace, "zori-4");
        const std::filesystem::path history =
            services->paths().sessionDirectory(workspace, setup.summary.info.id) / "chat_history.jsonl";
        std::ofstream lines(history);
        lines << Json{{"type", "system"}, {"content", "You are Zori."}}.dump() << "\n";
        const std::string answer =
            "The café's build fails in src/main.cpp: expected ';' before '}' token. Fixed it by adding the "
            "semicolon, then ran the tests again: all 214 pass. ";
        for (std::int64_t turn = 0; turn < turns; ++turn) {
            lines << Json{{"type", "user"},
                          {"content", Json::array({Json{{"type", "text"},
                                                        {"text", "Prompt " + std::to_string(turn) +
                                                                     ": look at the résumé parser and the "
                                                                     "failing test in tests/parse_test.cpp, "
                                                                     "then fix what breaks."}}})}}
                         .dump()
                  << "\n";
            lines << Json{{"type", "assistant"}, {"content", answer + answer + answer}}.dump() << "\n";
        }
        lines.close();
        setup.permissions = std::make_shared<PermissionGate>(
            PermissionMode::ask, services->permissionGrants(), services->permissionBroker());
        actor = SessionActor::create(*services, std::move(setup));
        actor->markViewingHistory(true);
        actor->activate();
        followUps->runPending();
    }
    ~LongSessionHome() {
        followUps->runPending();
        actor.reset();
    }
};

// The estimate each sampling round makes before it samples ("pre-sample" compaction, which finds the
// conversation within its target), in a conversation of `turns` prompts.
void BM_RoundEstimateInLongConversation(benchmark::State& state) {
    LongSessionHome home(state.range(0));
    for (auto _ : state)
        home.actor->compactNow(CompactionRequest::preSample());
    state.counters["messages"] = static_cast<double>(home.actor->messages().size());
    state.counters["tokens"] = static_cast<double>(home.actor->snapshot()->contextTokensEstimate);
}
BENCHMARK(BM_RoundEstimateInLongConversation)
    ->ArgName("turns")
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(2'000)
    ->Unit(benchmark::kMicrosecond);

// One prompt answered in one reply (its commit, the round's estimate, the request, the reply recorded
// in the conversation and the file) in a conversation of `turns` prompts.
void BM_PromptInLongConversation(benchmark::State& state) {
    LongSessionHome home(state.range(0));
    std::int64_t prompt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        home.model->add(finishedReply({SampleEvent::textDelta("Done.")}));
        state.ResumeTiming();
        home.actor->submit("prompt " + std::to_string(++prompt), {}, SubmitMode::auto_);
        home.waitUntilIdle();
        state.PauseTiming();
        home.followUps->runPending();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PromptInLongConversation)
    ->ArgName("turns")
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(2'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// From the stop command to the moment the streaming reply's producer is told to stop.
void BM_StopReachesTheStreamingReply(benchmark::State& state) {
    TurnBenchHome home;
    for (auto _ : state) {
        state.PauseTiming();
        auto [stream, producer] = makeStream<SampleEvent>();
        producer->yield(SampleEvent::textDelta("Streaming…"));
        home.model->add(std::move(stream));
        auto stopped = std::make_shared<OneShot<bool>>();
        std::stop_callback onStop(producer->stopToken(), [stopped] { stopped->resume(true); });
        home.actor->submit("go", {}, SubmitMode::auto_);
        // The session's own snapshot: the published one learns of streamed text only per window.
        while (home.actor->snapshot()->activityLine != "Responding…")
            std::this_thread::yield();
        state.ResumeTiming();
        home.actor->cancelTurn();
        stopped->wait();
        state.PauseTiming();
        producer->finish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopReachesTheStreamingReply)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Anchor: cancelling the stream's consumer directly.
void BM_AnchorCancelStream(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto [stream, producer] = makeStream<SampleEvent>();
        auto stopped = std::make_shared<OneShot<bool>>();
        std::stop_callback onStop(producer->stopToken(), [stopped] { stopped->resume(true); });
        state.ResumeTiming();
        stream.cancel();
        stopped->wait();
    }
}
BENCHMARK(BM_AnchorCancelStream)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
