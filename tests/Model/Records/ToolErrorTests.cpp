#include "Model/Records/ProcessItem.hpp"
#include "Model/Records/ToolError.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(ToolError, DescriptionsAreWhatTheModelReads) {
    struct Case {
        ToolError error;
        ToolError::Kind kind;
        const char* description;
    };
    const Case cases[] = {
        {ToolError::unknownTool("frob"), ToolError::Kind::unknownTool, "Unknown tool: frob"},
        {ToolError::invalidArguments("command required"), ToolError::Kind::invalidArguments,
         "Invalid arguments: command required"},
        {ToolError::planModeBlocked("no edits"), ToolError::Kind::planModeBlocked, "Plan mode: no edits"},
        {ToolError::executionFailed(" Unknown MCP tool x. Call search_tool first.\n"),
         ToolError::Kind::executionFailed, " Unknown MCP tool x. Call search_tool first.\n"},
        {ToolError::permissionDenied(), ToolError::Kind::permissionDenied, "Permission denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

TEST(ProcessItem, RunningIsTheStatusWord) {
    ProcessItem item{.id = "p", .kind = ProcessItem::Kind::monitor, .title = "tail", .status = "running"};
    EXPECT_TRUE(item.isRunning());
    ProcessItem done = item;
    done.status = "completed";
    EXPECT_FALSE(done.isRunning());
    EXPECT_NE(item, done);
}
