/*
 * Holds the definitions of the four shell and task tools against a table of expected values. Each
 * definition comes from a static factory, so no tool or service has to be built. Changing a name,
 * kind, read-only flag, parameter type or required list in a tool means changing its row here too.
 */
#include "Tools/Background/GetTaskOutputTool.hpp"
#include "Tools/Background/KillTaskTool.hpp"
#include "Tools/Shell/MonitorTool.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// What the permission gate and the plan-mode gate read of each definition, and the parameters the model
// is offered with their JSON types.
TEST(ShellToolDefinitions, KindsFlagsAndSchemas) {
    struct Expected {
        ToolDefinition definition;
        const char* name;
        ToolKind kind;
        bool readOnly;
        std::map<std::string, std::string> types;
        std::vector<std::string> required;
    };
    // Only get_task_output is marked read-only; kill_task has the same kind but not the flag. The
    // required lists describe what the model is told, not what a run enforces: monitor also starts
    // without a command or a description.
    const Expected expected[] = {
        {RunTerminalTool::makeDefinition(),
         "run_terminal_command",
         ToolKind::execute,
         false,
         {{"background", "boolean"},
          {"command", "string"},
          {"description", "string"},
          {"timeout", "integer"}},
         {"command", "description"}},
        {MonitorTool::makeDefinition(),
         "monitor",
         ToolKind::monitor,
         false,
         {{"command", "string"},
          {"description", "string"},
          {"persistent", "boolean"},
          {"timeout_ms", "integer"}},
         {"command", "description"}},
        {GetTaskOutputTool::makeDefinition(),
         "get_task_output",
         ToolKind::other,
         true,
         {{"task_ids", "array"}, {"timeout_ms", "integer"}},
         {"task_ids"}},
        {KillTaskTool::makeDefinition(),
         "kill_task",
         ToolKind::other,
         false,
         {{"task_id", "string"}},
         {"task_id"}},
    };
    for (const auto& want : expected) {
        const auto& definition = want.definition;
        EXPECT_EQ(definition.name, want.name);
        EXPECT_EQ(definition.kind, want.kind) << want.name;
        EXPECT_EQ(definition.isReadOnly, want.readOnly) << want.name;
        std::map<std::string, std::string> types;
        // Collecting the types in a map compares the whole set at once, so an added parameter
        // fails the test just as a missing one does.
        for (const auto& [key, value] : definition.parametersJSONSchema.at("properties").asObject())
            types[key] = value.asObject().at("type").asString();
        EXPECT_EQ(types, want.types) << want.name;
        AnyCodable::Array required(want.required.begin(), want.required.end());
        EXPECT_EQ(definition.parametersJSONSchema.at("required"), AnyCodable(required)) << want.name;
    }
    // The type table says only "array" for task_ids; the type of its elements has to be checked
    // separately.
    auto taskIds =
        GetTaskOutputTool::makeDefinition().parametersJSONSchema.at("properties").asObject().at("task_ids");
    EXPECT_EQ(taskIds.asObject().at("items"), AnyCodable(AnyCodable::Object{{"type", "string"}}));
    auto command =
        RunTerminalTool::makeDefinition().parametersJSONSchema.at("properties").asObject().at("command");
    EXPECT_EQ(command.asObject().at("description"), AnyCodable("Shell command to run"));
}

} // namespace
} // namespace kestrune
