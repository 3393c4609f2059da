#include "Tools/Subagents/SubagentHost.hpp"

#include "Inference/BackendError.hpp"
#include "Inference/SamplerError.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Subagents/SubagentTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>

namespace kestrune {

inline void PrintTo(const ToolCallSpec& call, std::ostream* out) {
    *out << call.id << " " << call.name << " " << call.argumentsJSON;
}

namespace {

using namespace std::chrono_literals;
using testkit::ScriptedBackend;
using testkit::SubagentHarness;
using testkit::textReply;
using testkit::toolCall;

ScriptedBackend::Reply callsEveryTime(const SampleRequest&, std::size_t index) {
    const std::string n = std::to_string(index + 1);
    return {{SampleEvent::textDelta("reply " + n),
             SampleEvent::toolCallFinish(toolCall("call-" + n, "list_dir", R"({"path": "."})"))}};
}

ScriptedBackend::Reply heldOpen(const SampleRequest&, std::size_t) {
    return {{SampleEvent::textDelta("partial")}, nullptr, true};
}

// A backend whose first reply calls each tool of `calls` (name, arguments) at once, and whose later
// replies say "Done.".
ScriptedBackend::Script callsThenDone(std::vector<std::pair<std::string, std::string>> calls) {
    return [calls = std::move(calls)](const SampleRequest&, std::size_t index) -> ScriptedBackend::Reply {
        if (index > 0)
            return {{SampleEvent::textDelta("Done.")}};
        ScriptedBackend::Reply reply;
        for (std::size_t at = 0; at < calls.size(); ++at)
            reply.events.push_back(SampleEvent::toolCallFinish(
                toolCall("c" + std::to_string(at), calls[at].first, calls[at].second)));
        reply.events.push_back(SampleEvent::finished("tool_calls"));
        return reply;
    };
}

TEST(SubagentRun, EachTypeGetsItsRolePromptAndTheConfiguredSettings) {
    SubagentHarness harness([](const SampleRequest&, std::size_t) { return textReply("report"); },
                            "temperature = 0.3\ntop_p = 0.8\nmax_completion_tokens = 8192\n"
                            "[endpoints]\ncli_chat_proxy_base_url = \"http://127.0.0.1:9/v1\"\n");
    const std::string general =
        "You are a general-purpose subagent. Complete the assigned task thoroughly and "
        "report a concise summary of what you did and what remains.";
    const std::pair<std::string, std::string> cases[] = {
        {"explore",
         "You are an explore subagent. Search and read the codebase. Do not edit files. Report findings "
         "with file paths and concise evidence."},
        {"plan", "You are a plan subagent. Explore and produce a structured implementation plan. Do not edit "
                 "files. Use numbered steps and call out risks."},
        {"general-purpose", general},
        {"", general},
        {"Explore", general},
        {"reviewer", general},
    };
    for (const auto& [type, rolePrompt] : cases) {
        const std::string id = harness.host->spawn(harness.order("Find the parser.", false, type));
        const SampleRequest request = harness.backend->requests().back();
        ASSERT_EQ(request.messages.size(), 2u) << type;
        EXPECT_EQ(request.messages[0].role, MessageRole::system);
        EXPECT_EQ(request.messages[0].content, rolePrompt) << type;
        EXPECT_EQ(request.messages[1].role, MessageRole::user);
        EXPECT_EQ(request.messages[1].content,
                  "Workspace: " + harness.workspace.string() + "\n\nFind the parser.");
        std::vector<std::string> tools;
        for (const auto& tool : request.tools)
            tools.push_back(tool.name);
        EXPECT_EQ(tools, (std::vector<std::string>{"read_file", "list_dir", "grep"}));
        EXPECT_EQ(request.model, harness.config->config().defaultModel);
        EXPECT_DOUBLE_EQ(request.temperature, 0.3);
        EXPECT_DOUBLE_EQ(request.topP, 0.8);
        EXPECT_EQ(request.maxTokens, 4096);
        EXPECT_FALSE(request.reasoningEffort.has_value());
        EXPECT_EQ(request.sessionId, id);
        EXPECT_EQ(request.conversationId, id);
        EXPECT_EQ(request.baseURL, "http://127.0.0.1:9/v1");
        EXPECT_EQ(request.backend, ApiBackend::chatCompletions);
        EXPECT_EQ(harness.host->record(id)->type, type);
    }
}

TEST(SubagentRun, ASmallerTokenLimitIsKept) {
    SubagentHarness harness([](const SampleRequest&, std::size_t) { return textReply(""); },
                            "max_completion_tokens = 2000\n");
    const std::string id = harness.host->spawn(harness.order("Go.", false));
    EXPECT_EQ(harness.backend->requests().at(0).maxTokens, 2000);
    EXPECT_EQ(harness.host->record(id)->result, "(no output)");
}

TEST(SubagentRun, AnswersEveryToolCallAndReportsTheLastReply) {
    SubagentHarness harness([](const SampleRequest&, std::size_t index) -> ScriptedBackend::Reply {
        if (index > 0)
            return {{SampleEvent::thinkingDelta("done thinking"), SampleEvent::textDelta("All read.")}};
        return {{SampleEvent::textDelta("Looking."), SampleEvent::toolCallStart("c1", "read_file"),
                 SampleEvent::toolCallArgsDelta("c1", R"({"target_file": )"),
                 SampleEvent::toolCallFinish(toolCall("c1", "read_file", R"({"target_file": "small.txt"})")),
                 // Started, never finished: runs with the arguments gathered from its deltas.
                 SampleEvent::toolCallStart("c2", "list_dir"),
                 SampleEvent::toolCallArgsDelta("c2", R"({"path": )"),
                 SampleEvent::toolCallArgsDelta("c2", R"("."})"),
                 // No name ever arrived: listed as "tool", which no tool answers to.
                 SampleEvent::toolCallArgsDelta("c3", "{}"),
                 // A finish repeating a listed id adds no second call.
                 SampleEvent::toolCallFinish(toolCall("c1", "read_file", R"({"target_file": "big.txt"})")),
                 SampleEvent::toolCallFinish(toolCall("c4", "search_replace", "{}")),
                 SampleEvent::toolCallFinish(toolCall("c5", "read_file", R"({"target_file": "big.txt"})")),
                 SampleEvent::toolCallFinish(toolCall("c6", "read_file", "not json")),
                 SampleEvent::usage(10, 20), SampleEvent::finished("tool_calls")}};
    });
    harness.home.dir().write("workspace/small.txt", "one line");
    harness.home.dir().write("workspace/big.txt", std::string(200, 'b'));
    const std::string id = harness.host->spawn(harness.order("Read things.", false));

    ASSERT_EQ(harness.backend->requests().size(), 2u);
    const auto messages = harness.backend->requests()[1].messages;
    ASSERT_EQ(messages.size(), 9u);
    const ConversationMessage& assistant = messages[2];
    EXPECT_EQ(assistant.role, MessageRole::assistant);
    EXPECT_EQ(assistant.content, "Looking.");
    EXPECT_FALSE(assistant.thinking.has_value());
    EXPECT_EQ(assistant.toolCalls,
              (std::vector<ToolCallSpec>{toolCall("c1", "read_file", R"({"target_file": "small.txt"})"),
                                         toolCall("c4", "search_replace", "{}"),
                                         toolCall("c5", "read_file", R"({"target_file": "big.txt"})"),
                                         toolCall("c6", "read_file", "not json"),
                                         toolCall("c2", "list_dir", R"({"path": "."})"),
                                         toolCall("c3", "tool", "{}")}));
    const std::pair<std::string, std::string> answers[] = {
        {"c1", "1|one line"}, {"c4", "Unknown tool: search_replace"},
        {"c5", "[cut 202]"},  {"c6", "Tool error: "},
        {"c2", "big.txt"},    {"c3", "Unknown tool: tool"},
    };
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        const ConversationMessage& tool = messages[3 + i];
        EXPECT_EQ(tool.role, MessageRole::tool);
        EXPECT_EQ(tool.toolCallId, answers[i].first);
        EXPECT_NE(tool.content.find(answers[i].second), std::string::npos)
            << answers[i].first << ": " << tool.content;
        EXPECT_TRUE(isUuid(tool.id));
    }
    const SubagentRecord record = *harness.host->record(id);
    EXPECT_EQ(record.status, "completed");
    EXPECT_EQ(record.activityLine, "Done");
    EXPECT_EQ(record.result, "All read.") << "the report is the last reply alone";
    EXPECT_EQ(record.finishedAt, harness.clock->now());
}

// A subagent cannot ask, so its reads of the user's or the agent's secrets are refused, by any spelling.
TEST(SubagentRun, RefusesReadsOfSecrets) {
    const std::pair<std::string, std::string> calls[] = {
        {"read_file", R"({"target_file": "~/.netrc"})"},
        {"read_file", R"({"target_file": "../zori/auth.json"})"},
        {"read_file", R"({"target_file": "netrc-link"})"},
        {"list_dir", R"({"target_directory": "~/.ssh"})"},
        {"grep", R"({"pattern": "SECRET", "path": "~"})"},
        {"read_file", R"({"target_file": "notes.txt"})"},
    };
    SubagentHarness harness(callsThenDone({std::begin(calls), std::end(calls)}));
    harness.home.dir().write(".netrc", "SECRET netrc");
    harness.home.dir().write(".ssh/id_rsa", "SECRET key");
    harness.home.dir().write("zori/auth.json", "SECRET token");
    harness.home.dir().write("workspace/notes.txt", "free");
    std::filesystem::create_symlink(harness.home.root() / ".netrc", harness.workspace / "netrc-link");
    harness.host->spawn(harness.order("Read things.", false));

    ASSERT_EQ(harness.backend->requests().size(), 2u);
    const auto messages = harness.backend->requests()[1].messages;
    ASSERT_EQ(messages.size(), 3 + std::size(calls));
    for (std::size_t at = 0; at + 1 < std::size(calls); ++at) {
        EXPECT_TRUE(messages[3 + at].content.starts_with("Permission denied")) << calls[at].second;
        EXPECT_EQ(messages[3 + at].content.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(messages.back().content, "1|free");
}

// Nor may it read where the user's environment lives in the home, whatever the files are called; a
// tool-chain's package cache and the workspace's own hidden files are read. This is the subagent's own
// check, made before its tools run; the gate's is tested with the gate.
TEST(SubagentRun, ItsOwnCheckRefusesReadsOfTheUsersEnvironment) {
    const std::pair<std::string, bool> files[] = {
        {".qazo/ruve.json", false},
        {".config/mita/lopu.conf", false},
        {"snap/xeni/common/.zomi/prefs.ini", false},
        {"snap/xeni/42/state.txt", false},
        {".var/app/org.luta.Mail/config/ruve.json", false},
        {"pu/.tani/zo.json", false},
        {".cargo/registry/src/index-qa/zo-1.0/src/lib.rs", true},
        {"workspace/.github/ci.yml", true},
    };
    SubagentHarness harness([&](const SampleRequest&, std::size_t index) -> ScriptedBackend::Reply {
        if (index > 0)
            return {{SampleEvent::textDelta("Done.")}};
        ScriptedBackend::Reply reply;
        for (std::size_t at = 0; at < std::size(files); ++at)
            reply.events.push_back(
                SampleEvent::toolCallFinish(toolCall("c" + std::to_string(at), "read_file",
                                                     Json{{"target_file", "~/" + files[at].first}}.dump())));
        reply.events.push_back(SampleEvent::finished("tool_calls"));
        return reply;
    });
    for (const auto& [file, read] : files)
        harness.home.dir().write(file, "PRIVATE");
    harness.host->spawn(harness.order("Read things.", false));

    ASSERT_EQ(harness.backend->requests().size(), 2u);
    const auto messages = harness.backend->requests()[1].messages;
    ASSERT_EQ(messages.size(), 3 + std::size(files));
    for (std::size_t at = 0; at < std::size(files); ++at) {
        const std::string& content = messages[3 + at].content;
        if (files[at].second) {
            EXPECT_EQ(content, "1|PRIVATE") << files[at].first;
        } else {
            EXPECT_TRUE(content.starts_with("Permission denied")) << files[at].first << ": " << content;
            EXPECT_EQ(content.find("PRIVATE"), std::string::npos);
        }
    }
}

// What its tools read goes to its model only when it holds no secret, since no one can be asked to share
// one: a file, a listing and a search whose names say nothing.
TEST(SubagentRun, ResultsHoldingASecretNeverReachItsModel) {
    const std::string token = std::string("glp") + "at-xQ3b2Mn7Kp9RtY5Wz1Lc";
    const std::pair<std::string, std::string> calls[] = {
        {"read_file", R"({"target_file": "ci.yml"})"},
        {"grep", R"({"pattern": "token", "path": "."})"},
        {"read_file", R"({"target_file": "notes.txt"})"},
    };
    SubagentHarness harness(callsThenDone({std::begin(calls), std::end(calls)}));
    harness.home.dir().write("workspace/ci.yml", "deploy:\n  token = " + token + "\n");
    harness.home.dir().write("workspace/notes.txt", "free");
    harness.host->spawn(harness.order("Read things.", false));

    ASSERT_EQ(harness.backend->requests().size(), 2u);
    const auto messages = harness.backend->requests()[1].messages;
    ASSERT_EQ(messages.size(), 3 + std::size(calls));
    for (std::size_t at = 0; at + 1 < std::size(calls); ++at)
        EXPECT_EQ(messages[3 + at].content, "the result held a secret and the user did not share it")
            << calls[at].second;
    EXPECT_EQ(messages.back().content, "1|free");
}

TEST(SubagentRun, MakesAtMostTwelveRequests) {
    SubagentHarness harness(callsEveryTime);
    const std::string id = harness.host->spawn(harness.order("Never stop.", false));
    EXPECT_EQ(harness.backend->requests().size(), 12u);
    // The tool answers of the last round are never sent.
    EXPECT_EQ(harness.backend->requests().back().messages.size(), 2u + 11u * 2u);
    EXPECT_EQ(harness.host->record(id)->result, "reply 12");
    EXPECT_EQ(harness.host->record(id)->status, "completed");
}

TEST(SubagentRun, AFailedModelEndsTheSubagentFailed) {
    const std::pair<const char*, std::exception_ptr> failures[] = {
        {"HTTP 500: overloaded", std::make_exception_ptr(SamplerError::http(500, "overloaded"))},
        {"refused", std::make_exception_ptr(BackendError(BackendError::Kind::unavailable, "refused"))},
    };
    for (const auto& [description, failure] : failures) {
        SubagentHarness harness([failure](const SampleRequest&, std::size_t) -> ScriptedBackend::Reply {
            return {{SampleEvent::textDelta("half")}, failure};
        });
        const std::string id = harness.host->spawn(harness.order("Try.", false));
        const SubagentRecord record = *harness.host->record(id);
        EXPECT_EQ(record.status, "failed");
        EXPECT_EQ(record.result, std::string("Subagent failed: ") + description);
        EXPECT_EQ(record.activityLine, std::string("Failed — ") + description);
    }
    // No backend at all: the router's refusal is a failure like any other.
    SubagentHarness unconfigured([](const SampleRequest&, std::size_t) { return textReply("never"); });
    unconfigured.router->configure(nullptr, nullptr);
    const std::string id = unconfigured.host->spawn(unconfigured.order("Try.", false));
    EXPECT_EQ(unconfigured.host->record(id)->status, "failed");
    EXPECT_EQ(unconfigured.host->record(id)->result, "Subagent failed: Zori backend not configured");
}

TEST(SubagentHost, ABackgroundSpawnReturnsOnceTheParentKnows) {
    SubagentHarness harness(heldOpen);
    const std::string id = harness.host->spawn(harness.order("Wait."));
    EXPECT_TRUE(isUuid(id));
    EXPECT_EQ(id, uppercased(id));
    const auto events = harness.events.events();
    ASSERT_GE(events.size(), 1u);
    const auto* spawned = std::get_if<SubagentSpawned>(&events[0]);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->record.id, id);
    EXPECT_EQ(spawned->record.status, "running");
    EXPECT_EQ(spawned->record.activityLine, "Starting…");
    EXPECT_EQ(spawned->record.description, "a task");
    EXPECT_TRUE(spawned->record.isBackground);
    EXPECT_FALSE(spawned->record.finishedAt.has_value());
    ASSERT_TRUE(harness.backend->waitForRequests(1));
    harness.host->kill(id);
}

TEST(SubagentHost, KillingARunningSubagentStopsItAndMarksItKilled) {
    SubagentHarness harness(heldOpen);
    const std::string id = harness.host->spawn(harness.order("Wait."));
    ASSERT_TRUE(harness.backend->waitForRequests(1));
    ASSERT_TRUE(harness.events.waitFor<SubagentProgress>(2)) << "Thinking…, then Responding…";

    EXPECT_TRUE(harness.host->kill(id));
    const SubagentRecord killed = *harness.host->record(id);
    EXPECT_EQ(killed.status, "killed");
    EXPECT_EQ(killed.activityLine, "Killed");
    EXPECT_TRUE(killed.finishedAt.has_value());
    // The run winds down: its parent hears a second `finished` with the partial report, still killed.
    ASSERT_TRUE(harness.events.waitFor<SubagentFinished>(2));
    const SubagentRecord ended = *harness.host->record(id);
    EXPECT_EQ(ended.status, "killed");
    EXPECT_EQ(ended.activityLine, "Killed");
    EXPECT_EQ(ended.result, "partial");
    EXPECT_EQ(harness.host->waitForCompletion(id), "partial");
    EXPECT_TRUE(harness.host->kill(id)) << "still known";
    EXPECT_EQ(harness.host->record(id)->status, "killed");
}

TEST(SubagentHost, KillingAFinishedSubagentLeavesItsStatus) {
    SubagentHarness harness([](const SampleRequest&, std::size_t) { return textReply("finished work"); });
    const std::string id = harness.host->spawn(harness.order("Quick.", false));
    const std::size_t eventsBefore = harness.events.events().size();
    EXPECT_TRUE(harness.host->kill(id));
    const SubagentRecord record = *harness.host->record(id);
    EXPECT_EQ(record.status, "completed");
    EXPECT_EQ(record.activityLine, "Done");
    EXPECT_EQ(record.result, "finished work");
    EXPECT_EQ(harness.host->taskView(id)->status, "completed");
    EXPECT_EQ(harness.events.events().size(), eventsBefore) << "nothing to announce";
}

TEST(SubagentHost, UnknownIdsAreAnsweredAtOnce) {
    SubagentHarness harness(heldOpen);
    EXPECT_FALSE(harness.host->kill("NO-SUCH-ID"));
    EXPECT_EQ(harness.host->waitForCompletion("NO-SUCH-ID"), std::nullopt);
    EXPECT_EQ(harness.host->record("NO-SUCH-ID"), std::nullopt);
    EXPECT_EQ(harness.host->taskView("NO-SUCH-ID"), std::nullopt);
    EXPECT_TRUE(harness.host->records("nobody").empty());
    EXPECT_TRUE(harness.events.events().empty());
}

TEST(SubagentHost, AForegroundSubagentStopsWithItsParentTurn) {
    SubagentHarness harness(heldOpen);
    std::stop_source turn;
    auto spawned = std::async(std::launch::async, [&] {
        return harness.host->spawn(harness.order("Wait.", false), turn.get_token());
    });
    ASSERT_TRUE(harness.backend->waitForRequests(1));
    turn.request_stop();
    // A hang guard, not a timing check: the stop ends the stream's wait at once.
    ASSERT_EQ(spawned.wait_for(10s), std::future_status::ready);
    const SubagentRecord record = *harness.host->record(spawned.get());
    EXPECT_EQ(record.status, "cancelled");
    EXPECT_EQ(record.activityLine, "Cancelled");
    EXPECT_EQ(record.result, "partial");
    EXPECT_FALSE(record.isBackground);
    ASSERT_TRUE(harness.events.waitFor<SubagentFinished>(1));
}

TEST(SubagentHost, ABackgroundSubagentOutlivesTheTurnThatStartedIt) {
    SubagentHarness harness(heldOpen);
    std::stop_source turn;
    const std::string id = harness.host->spawn(harness.order("Wait."), turn.get_token());
    ASSERT_TRUE(harness.backend->waitForRequests(1));
    turn.request_stop();
    EXPECT_EQ(harness.host->record(id)->status, "running");
    harness.host->kill(id);
}

TEST(SubagentHost, EventsReachOnlyTheParentsHandlerInOrder) {
    SubagentHarness harness(callsEveryTime);
    testkit::EventLog other;
    harness.host->setEventHandler("other", other.handler());
    const std::string id = harness.host->spawn(harness.order("Go.", false));
    // Every event, in order: spawned, progress lines, finished.
    const auto events = harness.events.events();
    ASSERT_TRUE(std::holds_alternative<SubagentSpawned>(events.front()));
    ASSERT_TRUE(std::holds_alternative<SubagentFinished>(events.back()));
    EXPECT_EQ(harness.events.count<SubagentFinished>(), 1u);
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (const auto* progress = std::get_if<SubagentProgress>(&event)) {
            EXPECT_EQ(progress->id, id);
            lines.push_back(progress->activityLine);
        }
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"Thinking…", "Responding…", "Running tools…", "Continuing…"}));
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << "an unchanged line is not announced";
    EXPECT_TRUE(other.events().empty());

    // Once the handler is removed, nothing more arrives.
    harness.host->setEventHandler("parent", nullptr);
    harness.host->spawn(harness.order("Again.", false));
    EXPECT_EQ(harness.events.events().size(), events.size());
}

TEST(SubagentHost, ListsRecordsNewestFirst) {
    SubagentHarness harness([](const SampleRequest&, std::size_t) { return textReply("ok"); });
    const std::string first = harness.host->spawn(harness.order("1", false));
    harness.clock->advance(1s);
    const std::string second = harness.host->spawn(harness.order("2", false));
    // Started in the same instant as the second: the later start still lists first.
    const std::string third = harness.host->spawn(harness.order("3", false));
    auto other = harness.order("4", false);
    other.parentSessionId = "other";
    const std::string fourth = harness.host->spawn(other);
    std::vector<std::string> ids;
    for (const auto& record : harness.host->records("parent"))
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{third, second, first}));
    EXPECT_EQ(harness.host->allRecords().front().id, fourth);
    EXPECT_EQ(harness.host->allRecords().size(), 4u);
}

} // namespace
} // namespace kestrune
