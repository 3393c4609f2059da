/*
 * Compares the static definitions of eleven tools with a table of expected texts, kinds, read-only
 * flags and parameters. No tool is constructed or run; the definitions come from static
 * makeDefinition calls. For each row the loop rebuilds the full JSON schema from a short property
 * map and compares it as a whole, so a parameter added to a tool needs a matching entry in the
 * table.
 */
#include "Tools/Goals/UpdateGoalTool.hpp"
#include "Tools/MCP/SearchToolMetaTool.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"
#include "Tools/Media/ImageEditTool.hpp"
#include "Tools/Media/ImageGenTool.hpp"
#include "Tools/Media/VideoGenTool.hpp"
#include "Tools/Scheduler/SchedulerCreateTool.hpp"
#include "Tools/Scheduler/SchedulerDeleteTool.hpp"
#include "Tools/Scheduler/SchedulerListTool.hpp"
#include "Tools/Workflows/DeepResearchTool.hpp"
#include "Tools/Workflows/WorkflowTool.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// What the model is shown of each tool and what the permission and plan-mode gates read.
TEST(ToolDefinitions, WorkflowGoalSchedulerMcpAndMediaTools) {
    // One tool per row. The definition is what the tool really returns, and the remaining fields
    // are what it has to contain.
    struct Expected {
        ToolDefinition definition;
        const char* description;
        ToolKind kind;
        bool readOnly;
        // Maps a parameter name to its JSON type. The loop below expands {"query", "string"} to
        // "query": {"type": "string"}.
        std::map<std::string, std::string> properties;
        // With nullopt the schema must have no "required" member at all, which is different from
        // an empty list.
        std::optional<std::vector<std::string>> required;
    };
    // The read-only flag does not follow from the kind. The three scheduler tools share a kind,
    // yet only listing is read-only, and of the two workflow tools only the research one is. Image
    // editing uses the same kind as image generation.
    const Expected expected[] = {
        {WorkflowTool::makeDefinition(),
         "Launch a named workflow (review-changes, deep-research, ship-check, or project .zori/workflows).",
         ToolKind::other,
         false,
         {{"name", "string"}, {"args", "string"}},
         std::vector<std::string>{"name"}},
        {DeepResearchTool::makeDefinition(),
         "Kick off a bounded research workflow for a query.",
         ToolKind::other,
         true,
         {{"query", "string"}},
         std::vector<std::string>{"query"}},
        {UpdateGoalTool::makeDefinition(),
         "Report progress on the active goal.",
         ToolKind::goalUpdate,
         true,
         {{"completed", "boolean"}, {"message", "string"}, {"blocked_reason", "string"}},
         std::nullopt},
        {SchedulerCreateTool::makeDefinition(),
         "Create a scheduled recurring prompt.",
         ToolKind::scheduler,
         false,
         {{"interval", "string"}, {"prompt", "string"}, {"recurring", "boolean"}},
         std::vector<std::string>{"interval", "prompt"}},
        {SchedulerListTool::makeDefinition(),
         "List scheduled tasks.",
         ToolKind::scheduler,
         true,
         {},
         std::nullopt},
        {SchedulerDeleteTool::makeDefinition(),
         "Cancel a scheduled task.",
         ToolKind::scheduler,
         false,
         {{"id", "string"}},
         std::vector<std::string>{"id"}},
        {SearchToolMetaTool::makeDefinition(),
         "Search for MCP tools by keyword and retrieve schemas.",
         ToolKind::searchTool,
         true,
         {{"query", "string"}, {"limit", "integer"}},
         std::vector<std::string>{"query"}},
        {UseToolMetaTool::makeDefinition(),
         "Call an MCP integration tool by qualified name server__tool.",
         ToolKind::useTool,
         false,
         {{"tool_name", "string"}, {"tool_input", "object"}},
         std::vector<std::string>{"tool_name", "tool_input"}},
        {ImageGenTool::makeDefinition(),
         "Generate an image from a text description via vEZ Vodidiz. Saves under the session images/ folder "
         "and "
         "returns the absolute path.",
         ToolKind::imageGen,
         false,
         {{"prompt", "string"}, {"description", "string"}},
         std::vector<std::string>{"prompt"}},
        {ImageEditTool::makeDefinition(),
         "Edit an existing image with a text instruction (Vodidiz edit API).",
         ToolKind::imageGen,
         false,
         {{"image_path", "string"}, {"prompt", "string"}},
         std::vector<std::string>{"image_path", "prompt"}},
        {VideoGenTool::makeDefinition(),
         "Generate a short video from a text description (Vodidiz video API).",
         ToolKind::videoGen,
         false,
         {{"prompt", "string"}},
         std::vector<std::string>{"prompt"}},
    };
    for (const auto& want : expected) {
        const ToolDefinition& definition = want.definition;
        // The name is not compared with anything; it tells which row failed.
        const std::string& name = definition.name;
        EXPECT_EQ(definition.description, want.description) << name;
        EXPECT_EQ(definition.kind, want.kind) << name;
        EXPECT_EQ(definition.isReadOnly, want.readOnly) << name;
        // Stays empty for a tool without parameters, such as the scheduler list, whose schema must
        // still carry an empty "properties" object.
        AnyCodable::Object properties;
        // The type is the sole member of each property here, so a definition that adds a
        // description or an enum to a parameter fails the comparison below.
        for (const auto& [property, type] : want.properties)
            properties.emplace(property, AnyCodable::Object{{"type", type}});
        AnyCodable::Object schema{{"type", "object"}, {"properties", properties}};
        if (want.required)
            schema.emplace("required", AnyCodable::Array(want.required->begin(), want.required->end()));
        // Equality covers the whole schema, so an extra top-level keyword in a definition fails
        // just as a missing one does.
        EXPECT_EQ(definition.parametersJSONSchema, schema) << name;
    }
}

} // namespace
} // namespace kestrune
