/*
 * Calls the tool that starts subagents against a host with a scripted model, then compares the
 * answer with the record the host keeps. A background call returns at once with an id to poll,
 * while a foreground call blocks until the run ends and returns its report, failure or
 * cancellation. The script is the fixture's reply list, which a test fills before its first call.
 */
#include "Tools/Subagents/SpawnSubagentTool.hpp"

#include "Inference/SamplerError.hpp"
#include "Tools/InvalidArguments.hpp"
#include "Tools/Subagents/SubagentTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedBackend;
using testkit::SubagentHarness;

class SpawnSubagentToolTest : public ::testing::Test {
  protected:
    ToolResult run(const std::string& arguments, std::stop_token stop = {}) {
        return tool.run(arguments, testkit::toolContext(harness.workspace, "parent"), stop);
    }
    // The one record of the calling session.
    SubagentRecord only() const {
        // A failed expectation does not end the function, so the empty case needs its own return;
        // front() on an empty list would be undefined.
        const auto records = harness.host->records("parent");
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? SubagentRecord{} : records.front();
    }

    std::vector<ScriptedBackend::Reply> replies;
    // The index counts requests across all runs of the harness. Beyond the end of the list the
    // reply is held open, so a test without replies gets subagents that stay running. The lambda
    // reads the list at each request, which is why it can be filled after construction.
    SubagentHarness harness{[this](const SampleRequest&, std::size_t index) {
        return index < replies.size() ? replies[index] : ScriptedBackend::Reply{{}, nullptr, true};
    }};
    SpawnSubagentTool tool{harness.host};
};

TEST_F(SpawnSubagentToolTest, StartsInTheBackgroundByDefault) {
    struct Case {
        std::string arguments;
        std::string type;
        std::string description;
    };
    // Only the JSON value false selects the foreground: the string "false" still starts a
    // background run. A description or type of the wrong JSON type falls back to its default, an
    // unknown type is kept as given, and an empty prompt is accepted.
    const Case cases[] = {
        {R"({"prompt": "Survey the code."})", "general-purpose", "subagent"},
        {R"({"prompt": "Survey.", "subagent_type": "explore"})", "explore", "subagent"},
        {R"({"prompt": "", "description": "Audit", "subagent_type": "auditor", "background": "false"})",
         "auditor", "Audit"},
        {R"({"prompt": "x", "description": 3, "subagent_type": null, "background": true})", "general-purpose",
         "subagent"},
    };
    for (const auto& c : cases) {
        const ToolResult result = run(c.arguments);
        // Records are listed newest first, so the front one belongs to the call just made.
        const SubagentRecord record = harness.host->records("parent").front();
        EXPECT_EQ(result, ToolResult::ok("Subagent started: " + record.id + " (" + c.type + ") \u2014 " +
                                         c.description + "\nUse get_task_output with task_ids: [\"" +
                                         record.id + "\"] and a timeout_ms to wait for the report."))
            << c.arguments;
        EXPECT_EQ(record.status, "running");
        EXPECT_TRUE(record.isBackground);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.description, c.description);
    }
    // Background runs reach the model in their own time, so all four requests are awaited before
    // any is examined. Their order is not fixed, hence a check that holds for each of them.
    EXPECT_TRUE(harness.backend->waitForRequests(std::size(cases)));
    const auto requests = harness.backend->requests();
    EXPECT_TRUE(std::ranges::all_of(requests, [&](const SampleRequest& request) {
        return request.messages[1].content.starts_with("Workspace: " + harness.workspace.string() + "\n\n");
    }));
}

// A foreground call's result names its run, whose card the session keeps.
ToolResult ofRun(ToolResult result, const std::string& id) {
    result.metadata[std::string(SpawnSubagentTool::subagentIdMetadata)] = id;
    return result;
}

TEST_F(SpawnSubagentToolTest, InTheForegroundAnswersWithTheReport) {
    // The two foreground runs below take one reply each, and the second one's empty text turns
    // into "(no output)".
    replies = {testkit::textReply("The parser lives in src/Parse."), testkit::textReply("")};
    const ToolResult first = run(R"({"prompt": "Find it.", "background": false})");
    EXPECT_EQ(first, ofRun(ToolResult::ok("The parser lives in src/Parse."), only().id));
    EXPECT_EQ(only().status, "completed");
    EXPECT_FALSE(only().isBackground);
    EXPECT_TRUE(only().finishedAt.has_value());
    // This adds a second record to the session, so only() can no longer be used after it.
    EXPECT_EQ(run(R"({"prompt": "Nothing.", "background": false})").output, "(no output)");
}

TEST_F(SpawnSubagentToolTest, AForegroundSubagentWhoseModelFailedIsAnError) {
    replies = {{{}, std::make_exception_ptr(SamplerError::http(401, "unauthorized"))}};
    const ToolResult result = run(R"({"prompt": "Try.", "background": false})");
    EXPECT_EQ(result, ofRun(ToolResult::fail("Subagent failed: HTTP 401: unauthorized"), only().id));
    EXPECT_EQ(only().status, "failed");
}

TEST_F(SpawnSubagentToolTest, AForegroundCallEndsWithItsTurn) {
    std::stop_source turn;
    auto result = std::async(std::launch::async, [&] {
        return run(R"({"prompt": "Wait.", "background": false})", turn.get_token());
    });
    // Waiting for the request ensures that the run is already inside the held-open reply when the
    // turn is stopped.
    ASSERT_TRUE(harness.backend->waitForRequests(1));
    turn.request_stop();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    // A cancelled run is an ordinary result and not an error; having produced no text, it reports
    // "(cancelled)".
    EXPECT_EQ(result.get(), ofRun(ToolResult::ok("(cancelled)"), only().id));
    EXPECT_EQ(only().status, "cancelled");
}

TEST_F(SpawnSubagentToolTest, NeedsAPrompt) {
    for (const char* arguments : {"", "{}", R"({"prompt": 5, "description": "d"})"}) {
        EXPECT_EQ(testkit::invalidArgumentsReason([&] { run(arguments); }), "prompt required") << arguments;
    }
    // The arguments are rejected before the host is asked to start anything, so no record exists
    // in any session.
    EXPECT_TRUE(harness.host->allRecords().empty());
}

} // namespace
} // namespace kestrune
