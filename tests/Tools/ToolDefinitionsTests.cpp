/*
 * Registers the file and plan-mode tools in one registry and compares the definitions it hands
 * back with a table of names, kinds, read-only flags and parameter schemas. The table and the
 * returned list are walked with one index, so the table has to follow the order of definitions(),
 * which goes by name and not by registration. No tool is executed; the services, stores and bus
 * serve only to construct the tools.
 */
#include "Tools/Files/GrepTool.hpp"
#include "Tools/Files/ListDirTool.hpp"
#include "Tools/Files/ReadFileTool.hpp"
#include "Tools/Files/SearchReplaceTool.hpp"
#include "Tools/PlanMode/EnterPlanModeTool.hpp"
#include "Tools/PlanMode/ExitPlanModeTool.hpp"
#include "Tools/ToolRegistry.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// What the permission gate and the plan-mode gate read of each definition, and what the model is told.
TEST(ToolDefinitions, KindsFlagsAndSchemasOfTheCoreTools) {
    ZoriPaths paths("/tmp/zori-home", "/tmp/zori-support");
    auto bus = std::make_shared<EventBus>(std::make_shared<ManualExecutor>());
    FileToolServices services{"/home/me"};
    ToolRegistry registry(paths, "/home/me");
    registry.registerTool(std::make_shared<ReadFileTool>(services));
    registry.registerTool(std::make_shared<ListDirTool>(services));
    registry.registerTool(std::make_shared<GrepTool>(services, std::vector<std::filesystem::path>{}));
    registry.registerTool(std::make_shared<SearchReplaceTool>(
        services, paths, std::make_shared<RewindSnapshotStore>(systemClock(), paths), bus));
    registry.registerTool(std::make_shared<EnterPlanModeTool>(paths, std::make_shared<PlanModeStore>()));
    registry.registerTool(std::make_shared<ExitPlanModeTool>(paths, bus));

    // An empty `required` optional means that the schema must not have the key at all, which is
    // different from having an empty list.
    struct Expected {
        const char* name;
        ToolKind kind;
        bool readOnly;
        std::vector<std::string> properties;
        std::optional<std::vector<std::string>> required;
    };
    // A new tool's row belongs in its sorted place, or the rows after it are compared with the
    // wrong definitions. `properties` follows the iteration order of the schema object, here
    // alphabetical, while `required` follows the schema's own array: search_replace has new_string
    // before old_string in the first and after it in the second.
    const Expected expected[] = {
        {"enter_plan_mode", ToolKind::enterPlan, true, {}, std::nullopt},
        {"exit_plan_mode", ToolKind::exitPlan, true, {"content", "plan", "plan_content"}, std::nullopt},
        {"grep",
         ToolKind::search,
         true,
         {"case_insensitive", "glob", "max_results", "path", "pattern"},
         std::vector<std::string>{"pattern"}},
        {"list_dir",
         ToolKind::listDir,
         true,
         {"target_directory"},
         std::vector<std::string>{"target_directory"}},
        {"read_file",
         ToolKind::read,
         true,
         {"limit", "offset", "target_file"},
         std::vector<std::string>{"target_file"}},
        {"search_replace",
         ToolKind::edit,
         false,
         {"file_path", "new_string", "old_string", "replace_all"},
         std::vector<std::string>{"file_path", "old_string", "new_string"}},
    };
    auto definitions = registry.definitions();
    // This has to stop the test rather than just record a failure: with one definition too many,
    // the loop would read expected[i] past the end of the table.
    ASSERT_EQ(definitions.size(), std::size(expected));
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& definition = definitions[i];
        const auto& want = expected[i];
        EXPECT_EQ(definition.name, want.name);
        EXPECT_EQ(definition.kind, want.kind) << want.name;
        EXPECT_EQ(definition.isReadOnly, want.readOnly) << want.name;
        const auto& schema = definition.parametersJSONSchema;
        EXPECT_EQ(schema.at("type"), AnyCodable("object"));
        std::vector<std::string> properties;
        for (const auto& [key, value] : schema.at("properties").asObject()) {
            properties.push_back(key);
            EXPECT_EQ(value.asObject().count("type"), 1u);
        }
        EXPECT_EQ(properties, want.properties) << want.name;
        if (want.required) {
            AnyCodable::Array names(want.required->begin(), want.required->end());
            EXPECT_EQ(schema.at("required"), AnyCodable(names)) << want.name;
        } else {
            EXPECT_EQ(schema.count("required"), 0u) << want.name;
        }
    }
    // Index 4 is read_file, after enter_plan_mode, exit_plan_mode, grep and list_dir. The whole
    // property object is compared, so an added key or a reworded description fails here.
    EXPECT_EQ(definitions[4].parametersJSONSchema.at("properties").asObject().at("offset"),
              AnyCodable(AnyCodable::Object{{"type", "integer"}, {"description", "1-based start line"}}));
}

} // namespace
} // namespace kestrune
