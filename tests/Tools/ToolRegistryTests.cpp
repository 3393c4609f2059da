#include "Tools/ToolRegistry.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/FakeTool.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::FakeTool;

std::shared_ptr<FakeTool> fake(std::string name, ToolKind kind = ToolKind::other, bool readOnly = false) {
    return std::make_shared<FakeTool>(std::move(name), kind, readOnly);
}

TEST(ToolRegistry, KeepsRegistrationOrderAndListsDefinitionsSortedByName) {
    ToolRegistry registry("/home/me");
    for (const char* name : {"web_search", "read_file", "Zeta", "grep", "ask_user_question", "list_dir"})
        registry.registerTool(fake(name));
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"web_search", "read_file", "Zeta", "grep",
                                                          "ask_user_question", "list_dir"}));
    std::vector<std::string> sorted;
    for (const auto& definition : registry.definitions())
        sorted.push_back(definition.name);
    EXPECT_EQ(sorted, (std::vector<std::string>{"Zeta", "ask_user_question", "grep", "list_dir", "read_file",
                                                "web_search"}));

    auto replacement = std::make_shared<FakeTool>("grep", ToolKind::search, true, "second");
    registry.registerTool(replacement);
    EXPECT_EQ(registry.names().size(), 6u);
    EXPECT_EQ(registry.names()[3], "grep") << "replaced in its place";
    EXPECT_EQ(registry.find("grep"), replacement);
    EXPECT_FALSE(registry.registerIfAbsent(fake("grep")));
    EXPECT_EQ(registry.find("grep"), replacement);
    EXPECT_TRUE(registry.registerIfAbsent(fake("run_terminal_command", ToolKind::execute)));
    EXPECT_TRUE(registry.has("run_terminal_command"));
    registry.remove("Zeta");
    registry.remove("not there");
    EXPECT_FALSE(registry.has("Zeta"));
    EXPECT_EQ(registry.definitions().size(), 6u);
}

TEST(ToolRegistry, NamesMatchExactlyAndToolErrorsPassThrough) {
    ToolRegistry registry("/home/me");
    auto failing = fake("read_file", ToolKind::read, true);
    failing->body = [](const std::string&, const ToolContext&) -> ToolResult {
        throw ToolError::invalidArguments("target_file required");
    };
    registry.registerTool(failing);
    auto context = testkit::toolContext("/w");
    for (const char* name : {"Read_File", "read_file ", " read_file", "read"}) {
        try {
            registry.execute(name, "{}", context);
            ADD_FAILURE() << name;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::unknownTool);
            EXPECT_EQ(std::string(error.what()), std::string("Unknown tool: ") + name);
        }
    }
    try {
        registry.execute("read_file", "{}", context);
        ADD_FAILURE();
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "Invalid arguments: target_file required");
    }
}

class PlanModeGateTest : public ::testing::Test {
  protected:
    PlanModeGateTest() {
        for (auto tool :
             {fake("read_file", ToolKind::read, true), fake("enter_plan_mode", ToolKind::enterPlan, true),
              fake("exit_plan_mode", ToolKind::exitPlan, true), fake("search_replace", ToolKind::edit),
              fake("write_file", ToolKind::write), fake("delete_file", ToolKind::delete_),
              fake("run_terminal_command", ToolKind::execute), fake("monitor", ToolKind::monitor),
              fake("spawn_subagent", ToolKind::task), fake("kill_task")})
            registry.registerTool(tool);
        dir.write("src/main.c", "int main;");
        fs::create_symlink("src/main.c", dir / "plan.md");
        fs::create_symlink("loop.md", dir / "loop.md");
    }

    testkit::TempDir dir;
    ToolRegistry registry{"/home/me"};
};

TEST_F(PlanModeGateTest, RefusesEditsWritesAndCommandsExceptPlanFiles) {
    struct Case {
        const char* tool;
        std::string arguments;
        bool runs;
    };
    const std::string w = dir.path().string();
    const Case cases[] = {
        {"read_file", R"({"target_file":"src/main.c"})", true},
        {"enter_plan_mode", "{}", true},
        {"exit_plan_mode", "not json", true},
        {"search_replace", R"({"file_path":"notes/plan.md"})", true},
        {"search_replace", R"({"file_path":"/w/myplan.md"})", true},
        {"search_replace", R"({"file_path":"/w/plan.md.bak"})", true},
        {"search_replace", R"({"file_path":"~/plans/plan.md"})", true},
        {"search_replace", R"({"path":"docs/plan.md"})", true},
        {"write_file", R"({"file_path":"notes/plan.md"})", true},
        {"search_replace", R"({"file_path":"src/main.c"})", false},
        {"search_replace", R"({"file_path":"a/plan.md/../../src/x"})", false},
        {"search_replace", R"({"file_path":"notes/plan.md/evil.c"})", false},
        // plan.md here is a link to src/main.c.
        {"search_replace", R"({"file_path":"plan.md"})", false},
        {"search_replace", R"({"file_path":")" + w + R"(/plan.md"})", false},
        {"search_replace", R"({"file_path":"loop.md"})", false},
        {"search_replace", "{", false},
        {"search_replace", R"({"file_path":7})", false},
        {"write_file", "{}", false},
        {"delete_file", R"({"file_path":"notes/plan.md"})", false},
        {"run_terminal_command", R"({"file_path":"notes/plan.md","command":"ls"})", false},
        // A monitor runs a shell command as the terminal tool does: echo hacked > main.c.
        {"monitor", R"({"command":"echo hacked > main.c","description":"m"})", false},
        {"monitor", R"({"command":"tail -f log","description":"m"})", false},
        {"spawn_subagent", "{}", true},
        {"kill_task", "{}", true},
    };
    for (const auto& c : cases) {
        auto context = testkit::toolContext(dir.path(), "session-1", true);
        try {
            ToolResult result = registry.execute(c.tool, c.arguments, context);
            EXPECT_TRUE(c.runs) << c.tool << " " << c.arguments;
            EXPECT_EQ(result.output, std::string("ran ") + c.tool);
        } catch (const ToolError& error) {
            EXPECT_FALSE(c.runs) << c.tool << " " << c.arguments;
            EXPECT_EQ(error.kind(), ToolError::Kind::planModeBlocked);
            EXPECT_EQ(std::string(error.what()),
                      std::string("Plan mode: Cannot run ") + c.tool +
                          " while plan mode is active (only plan.md edits allowed)");
        }
    }
}

TEST_F(PlanModeGateTest, OutsidePlanModeNothingIsExamined) {
    auto context = testkit::toolContext(dir.path(), "session-1", false);
    EXPECT_EQ(registry.execute("search_replace", "{", context).output, "ran search_replace");
    EXPECT_EQ(registry.execute("run_terminal_command", R"({"command":"rm -rf x"})", context).output,
              "ran run_terminal_command");
}

} // namespace
} // namespace kestrune
