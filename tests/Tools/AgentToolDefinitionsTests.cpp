#include "Tools/Memory/MemorySearchTool.hpp"
#include "Tools/Questions/AskUserQuestionTool.hpp"
#include "Tools/Subagents/SpawnSubagentTool.hpp"
#include "Tools/Todos/TodoWriteTool.hpp"
#include "Tools/ToolDefinitionJson.hpp"
#include "Tools/Web/WebFetchTool.hpp"
#include "Tools/Web/WebSearchTool.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// What the model is told of each tool, and what the permission and plan-mode gates read of it.
TEST(AgentToolDefinitions, MatchTheirFixture) {
    const ToolDefinition definitions[] = {
        AskUserQuestionTool::makeDefinition(), MemorySearchTool::makeDefinition(),
        SpawnSubagentTool::makeDefinition(),   TodoWriteTool::makeDefinition(),
        WebFetchTool::makeDefinition(),        WebSearchTool::makeDefinition(),
    };
    const Json expected = Json::parse(testkit::readFixture("tools/agent-tool-definitions.json"));
    ASSERT_EQ(expected.size(), std::size(definitions));
    for (std::size_t i = 0; i < std::size(definitions); ++i)
        EXPECT_EQ(testkit::describeDefinition(definitions[i]), expected[i]) << definitions[i].name;
}

} // namespace
} // namespace kestrune
