/*
 * Drives one goal store from two sides, the JSON reports that the tool parses and the direct calls
 * behind the slash command, and reads the stored GoalState back after each step. The virtual clock
 * is shared by store and tests, so update times can be compared exactly. Both tests walk one
 * session through a chain of states, so a row or step depends on those before it and cannot be
 * moved alone.
 */
#include "Model/Records/ToolError.hpp"
#include "Tools/Goals/UpdateGoalTool.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Status = GoalState::Status;

class Goals : public ::testing::Test {
  protected:
    ToolResult report(const std::string& arguments, const std::string& sessionId = "session-1") {
        return tool.run(arguments, testkit::toolContext("/w", sessionId), {});
    }

    // Members are initialised from top to bottom: the store takes the clock and the tool takes the
    // store, so this order has to stay.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<GoalStore> goals = std::make_shared<GoalStore>(clock);
    UpdateGoalTool tool{goals};
};

// Each row is one report made after the rows before it, in one session that starts without a goal.
TEST_F(Goals, ReportsInTurn) {
    struct Row {
        const char* arguments;
        const char* output;
        Status status;
        const char* message;
        std::optional<std::string> blockedReason;
    };
    // The blocked reason is sticky. The third row stores "still no network", and the later rows
    // still expect it, even once the goal is active or completed. A report without a usable
    // message resets the message to empty, as the number 5 does.
    const Row rows[] = {
        {R"({"message": "reading"})", "Goal progress: reading", Status::active, "reading", std::nullopt},
        {R"({"blocked_reason": "no network", "message": "stuck"})", "Goal blocked: no network",
         Status::blocked, "stuck", "no network"},
        // Blocking wins over completion.
        {R"({"blocked_reason": "still no network", "completed": true})", "Goal blocked: still no network",
         Status::blocked, "", "still no network"},
        // An empty blocker does not block, and the answer does not say it does.
        {R"({"blocked_reason": "", "message": "back"})", "Goal progress: back", Status::active, "back",
         "still no network"},
        {R"({"blocked_reason": "", "completed": true, "message": "all done"})", "Goal completed. all done",
         Status::completed, "all done", "still no network"},
        // Only the JSON true completes.
        {R"({"completed": "true", "message": 5})", "Goal progress: ", Status::active, "", "still no network"},
        {"", "Goal progress: ", Status::active, "", "still no network"},
    };
    for (const auto& row : rows) {
        // Time moves before each report. Without this a stamp left by the previous row would still
        // equal now() and the updatedAt check would prove nothing.
        clock->advance(1s);
        EXPECT_EQ(report(row.arguments), ToolResult::ok(row.output)) << row.arguments;
        const auto goal = goals->goal("session-1");
        ASSERT_TRUE(goal) << row.arguments;
        EXPECT_EQ(goal->objective, "(implicit)");
        EXPECT_EQ(goal->status, row.status) << row.arguments;
        EXPECT_EQ(goal->message, row.message) << row.arguments;
        EXPECT_EQ(goal->blockedReason, row.blockedReason) << row.arguments;
        EXPECT_EQ(goal->updatedAt, clock->now()) << row.arguments;
    }
    EXPECT_FALSE(goals->goal("session-2"));
    EXPECT_THROW(report("[true]"), ToolError);
}

TEST_F(Goals, CommandsOfTheGoalSlashCommand) {
    // None of the three commands may create a goal in a session that has none.
    goals->pause("session-1");
    goals->resume("session-1");
    goals->clear("session-1");
    EXPECT_FALSE(goals->goal("session-1"));

    // Leaves a blocked goal behind, so that the whole-state comparison below shows setGoal
    // dropping the old reason and message too.
    report(R"({"blocked_reason": "waiting on review"})");
    clock->advance(1s);
    goals->setGoal("session-1", "Ship the release");
    const GoalState set{"Ship the release", Status::active, "Goal set", std::nullopt, clock->now()};
    EXPECT_EQ(goals->goal("session-1"), set);

    struct Step {
        std::function<void()> command;
        Status status;
    };
    // A plain progress report lifts a pause. A completed goal can be paused as well, and resuming
    // it then gives active, not completed.
    const Step steps[] = {
        {[&] { goals->pause("session-1"); }, Status::paused},
        {[&] { report(R"({"message": "picked up again"})"); }, Status::active},
        {[&] { report(R"({"completed": true})"); }, Status::completed},
        {[&] { goals->pause("session-1"); }, Status::paused},
        {[&] { goals->resume("session-1"); }, Status::active},
    };
    for (const auto& step : steps) {
        clock->advance(1s);
        step.command();
        EXPECT_EQ(goals->goal("session-1")->status, step.status);
        EXPECT_EQ(goals->goal("session-1")->updatedAt, clock->now());
    }
    EXPECT_EQ(goals->goal("session-1")->objective, "Ship the release");
    goals->clear("session-1");
    EXPECT_FALSE(goals->goal("session-1"));
}

} // namespace
} // namespace kestrune
