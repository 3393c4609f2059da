/*
 * Runs the search and the call tool for MCP against a hub filled from a made-up configuration.
 * Search lists matching hub entries as text blocks up to a limit, and the call tool looks one up
 * by its qualified name. Both tools only see the hub they are constructed with, so the number of
 * configured servers decides which names exist.
 */
#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/MCP/SearchToolMetaTool.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

constexpr const char* noMatch = "No MCP tools matched. Status may still be connecting.";

// Servers are named srv1 to srvN, and each one adds a single entry, srvN__status. With a count of
// 0 the hub is started on an empty configuration.
std::shared_ptr<MCPHub> hubWithServers(int count) {
    ZoriConfig config;
    for (int i = 1; i <= count; ++i) {
        MCPServerConfig server;
        server.name = "srv" + std::to_string(i);
        server.command = "run-" + server.name;
        config.mcpServers[server.name] = server;
    }
    auto hub = std::make_shared<MCPHub>();
    hub->start(config);
    return hub;
}

// For calls that should succeed; an exception from the tool passes through and fails the test.
std::string call(const ToolExecutor& tool, const std::string& arguments) {
    ToolResult result = tool.run(arguments, testkit::toolContext("/w"), {});
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.metadata.empty());
    return result.output;
}

TEST(SearchToolMetaTool, EntriesOfTheHubUpToTheLimit) {
    SearchToolMetaTool search(hubWithServers(7));
    struct Case {
        const char* arguments;
        std::size_t entries;
    };
    // Without a limit five of the seven entries come back. A limit is read as an integer, so "3"
    // gives 3 and 1.9 gives 1, while zero or less yields the no-match text. The query ignores
    // case.
    const Case cases[] = {
        {R"({"query": "server"})", 5},
        {R"({"query": "server", "limit": 2})", 2},
        {R"({"query": "server", "limit": "3"})", 3},
        {R"({"query": "server", "limit": 1.9})", 1},
        {R"({"query": "server", "limit": 50})", 7},
        {R"({"query": "server", "limit": 0})", 0},
        {R"({"query": "server", "limit": -3})", 0},
        {R"({"query": "SRV3__STATUS"})", 1},
        {R"({"query": "nothing like it"})", 0},
    };
    for (const auto& c : cases) {
        const std::string output = call(search, c.arguments);
        if (c.entries == 0) {
            EXPECT_EQ(output, noMatch) << c.arguments;
            continue;
        }
        // A blank line separates entries, so five entries hold four separators, hence the + 1.
        // Empty results have to leave the loop earlier, since any text without a separator would
        // count as one entry.
        const auto entries = replacingAll(output, "\n\n", "\x1e");
        EXPECT_EQ(std::count(entries.begin(), entries.end(), '\x1e') + 1, static_cast<long>(c.entries))
            << c.arguments;
        EXPECT_TRUE(startsWith(output, "tool_name: srv")) << c.arguments;
    }
    EXPECT_EQ(call(SearchToolMetaTool(hubWithServers(0)), R"({"query": "server"})"), noMatch);
}

TEST(UseToolMetaTool, CallsTheHubByQualifiedName) {
    UseToolMetaTool use(hubWithServers(2));
    EXPECT_EQ(
        call(use, R"({"tool_name": "srv2__status", "tool_input": {"x": 1}})"),
        "MCP tool srv2__status is registered. Full stdio dispatch is wired for discovery; invoke path will "
        "serialize tools/call next.");

    struct Case {
        const char* arguments;
        ToolError::Kind kind;
        const char* message;
    };
    // A missing name and one that is not a string are argument errors. An empty string is a valid
    // argument and fails only at the lookup, like srv3, which a hub of two servers lacks.
    const Case cases[] = {
        {R"({"tool_input": {}})", ToolError::Kind::invalidArguments, "Invalid arguments: tool_name required"},
        {R"({"tool_name": 3, "tool_input": {}})", ToolError::Kind::invalidArguments,
         "Invalid arguments: tool_name required"},
        {R"({"tool_name": "srv3__status", "tool_input": {}})", ToolError::Kind::executionFailed,
         "Unknown MCP tool srv3__status. Call search_tool first."},
        {R"({"tool_name": "", "tool_input": {}})", ToolError::Kind::executionFailed,
         "Unknown MCP tool . Call search_tool first."},
    };
    for (const auto& c : cases) {
        try {
            use.run(c.arguments, testkit::toolContext("/w"), {});
            ADD_FAILURE() << c.arguments;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.arguments;
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace kestrune
