/*
 * Checks which servers of a ZoriConfig an MCPHub registers, how it ranks them in a search, and
 * what it answers to a call; a short test at the end does the same for HookRunner. The fixture
 * starts one hub with five servers, of which only the three that are enabled and have a command
 * become tools. The tests then query that hub, so start() comes before any search that should find
 * something.
 */
#include "Model/Configuration/HookRunner.hpp"
#include "Model/Configuration/MCPHub.hpp"
#include "Model/Records/ToolError.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace kestrune;

namespace {

MCPServerConfig server(std::string name, std::optional<std::string> command, bool enabled = true) {
    MCPServerConfig config;
    config.name = std::move(name);
    config.command = std::move(command);
    config.enabled = enabled;
    return config;
}

// Servers are keyed by name, so a repeated name would replace the earlier entry.
ZoriConfig configWith(std::vector<MCPServerConfig> servers) {
    ZoriConfig config;
    for (auto& s : servers)
        config.mcpServers[s.name] = s;
    return config;
}

// The full text of a search result. Its first line has to stay the tool name, because names() cuts
// it out by position.
std::string rendered(const std::string& key, const std::string& command) {
    return "tool_name: " + key + "__status\ndescription: MCP server " + key + " configured (" + command +
           "). Tools load on demand.\nschema: {\"type\":\"object\",\"properties\":{}}";
}

class MCPHubSearch : public ::testing::Test {
  protected:
    MCPHub hub;

    void SetUp() override {
        // Has a url but no command, so searching for it is expected to find nothing.
        MCPServerConfig remote = server("remote", std::nullopt);
        remote.url = "https://mcp.example";
        hub.start(configWith({server("fs", "npx fs-server"), server("git", "uvx mcp-server-git"),
                              server("off", "off-server", false), remote, server("mcpx", "run")}));
    }

    std::vector<std::string> names(const std::vector<std::string>& results) {
        std::vector<std::string> found;
        // "tool_name: " is 11 characters long. For git the line break is at 22, so 22 - 11 = 11
        // characters remain, which is git__status.
        for (const auto& r : results)
            found.push_back(r.substr(11, r.find('\n') - 11));
        return found;
    }
};

struct ScoreCase {
    const char* query;
    long long limit;
    std::vector<std::string> expected;
};

TEST_F(MCPHubSearch, ScoresNameDescriptionAndServer) {
    const ScoreCase cases[] = {
        // git__status: name 5 + description 2 + server 1; fs's command does not mention git.
        {"git", 5, {"git__status"}},
        // Everyone's description says "MCP server"; mcpx also matches by name and server.
        {"MCP", 50, {"mcpx__status", "fs__status", "git__status"}},
        // "status" is in every name only (5 each): registration order stays.
        {"status", 50, {"fs__status", "git__status", "mcpx__status"}},
        {"npx", 5, {"fs__status"}},
        {"", 5, {}},
        {"mcp", 0, {}},
        {"mcp", -3, {}},
        {"mcp", LLONG_MIN, {}},
        {"mcp", LLONG_MAX, {"mcpx__status", "fs__status", "git__status"}},
        {"mcp", 2, {"mcpx__status", "fs__status"}},
        {"off", 5, {}},
        {"remote", 5, {}},
    };
    // The order counts as well as the content. For "mcp", mcpx scores 5 + 2 + 1 = 8 and the other
    // two score 2 each, so a limit of 2 keeps mcpx and then fs, the first registered. A limit of
    // zero or below gives nothing, down to LLONG_MIN.
    for (const auto& c : cases)
        EXPECT_EQ(names(hub.search(c.query, c.limit)), c.expected) << c.query << " limit " << c.limit;
    EXPECT_EQ(hub.search("git", 1), std::vector<std::string>{rendered("git", "uvx mcp-server-git")});
}

TEST_F(MCPHubSearch, OnlyTheFirstStartRegisters) {
    // The second start is ignored as a whole: its server is neither added nor put in place of the
    // first ones.
    hub.start(configWith({server("late", "late-server")}));
    EXPECT_TRUE(hub.search("late", 5).empty());
}

TEST_F(MCPHubSearch, CallAnswersRegisteredNamesAndFailsOthers) {
    EXPECT_EQ(hub.call("git__status"), "MCP tool git__status is registered. Full stdio dispatch is wired for "
                                       "discovery; invoke path will serialize tools/call next.");
    try {
        // "git" is a server's name, not a tool's; only the full git__status is registered.
        hub.call("git");
        FAIL() << "expected a tool error";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.kind(), ToolError::Kind::executionFailed);
        EXPECT_STREQ(error.what(), "Unknown MCP tool git. Call search_tool first.");
    }
}

TEST(MCPHubBeforeStart, AnswersNothing) {
    MCPHub hub;
    EXPECT_TRUE(hub.search("mcp", 50).empty());
}

TEST(HookRunner, AllowsEveryEvent) {
    for (auto event :
         {HookRunner::Event::sessionStart, HookRunner::Event::preToolUse, HookRunner::Event::stop})
        EXPECT_EQ(HookRunner().run(event), (HookRunner::Decision{true, std::nullopt}));
    EXPECT_EQ(fromRawValue<HookRunner::Event>("PreToolUse"), HookRunner::Event::preToolUse);
    EXPECT_EQ(rawValue(HookRunner::Event::userPromptSubmit), "UserPromptSubmit");
    // Raw words must match in case, so the lower-case form names no event.
    EXPECT_EQ(fromRawValue<HookRunner::Event>("pretooluse"), std::nullopt);
}

} // namespace
