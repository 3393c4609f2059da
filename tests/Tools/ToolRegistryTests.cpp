/*
 * Fills a tool registry with fakes and checks how it orders, replaces, removes and looks up
 * entries, and which calls it lets through in plan mode. The plan-mode fixture lays out a
 * temporary home with a source file, some links and the folder of one session's plan file. Its
 * table sends each call through admit and then through execute with the same context. A refusal
 * arrives as a thrown ToolError, a permitted call as the output "ran " plus the tool's name.
 * Whether plan mode is on, and for which session, comes from the ToolContext and not from the
 * registry.
 */
#include "Tools/ToolRegistry.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/FakeTool.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::FakeTool;

// The defaults matter to the plan-mode table: kill_task is registered with them, neither read-only
// nor of a known kind, and still runs there. The gate therefore goes by kind and not by the
// read-only flag.
std::shared_ptr<FakeTool> fake(std::string name, ToolKind kind = ToolKind::other, bool readOnly = false) {
    return std::make_shared<FakeTool>(std::move(name), kind, readOnly);
}

const ZoriPaths homePaths{"/home/me/.zori", "/home/me/.local/share/Kestrune"};

TEST(ToolRegistry, KeepsRegistrationOrderAndListsDefinitionsSortedByName) {
    ToolRegistry registry(homePaths, "/home/me");
    for (const char* name : {"web_search", "read_file", "Zeta", "grep", "ask_user_question", "list_dir"})
        registry.registerTool(fake(name));
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"web_search", "read_file", "Zeta", "grep",
                                                          "ask_user_question", "list_dir"}));
    std::vector<std::string> sorted;
    for (const auto& definition : registry.definitions())
        sorted.push_back(definition.name);
    // The order is by byte value, so the capital in "Zeta" puts it ahead of the lower-case names.
    EXPECT_EQ(sorted, (std::vector<std::string>{"Zeta", "ask_user_question", "grep", "list_dir", "read_file",
                                                "web_search"}));

    // Registering a taken name swaps the tool but keeps its slot: "grep" was fourth and stays at
    // index 3, and the count stays at six. registerIfAbsent instead returns false and leaves the
    // present tool alone.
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
    // Removing a name that is not registered does nothing and does not throw.
    registry.remove("not there");
    EXPECT_FALSE(registry.has("Zeta"));
    // Six names, plus run_terminal_command, minus Zeta.
    EXPECT_EQ(registry.definitions().size(), 6u);
}

TEST(ToolRegistry, NamesMatchExactlyAndToolErrorsPassThrough) {
    ToolRegistry registry(homePaths, "/home/me");
    auto failing = fake("read_file", ToolKind::read, true);
    failing->body = [](const std::string&, const ToolContext&) -> ToolResult {
        throw ToolError::invalidArguments("target_file required");
    };
    registry.registerTool(failing);
    auto context = testkit::toolContext("/w");
    // Case, a space on either side and a mere prefix each make a different name; nothing is
    // trimmed or folded before the lookup.
    for (const char* name : {"Read_File", "read_file ", " read_file", "read"}) {
        try {
            registry.execute(name, "{}", context);
            // Reached only if execute returns. Without it, a call that wrongly succeeds would let
            // the test pass.
            ADD_FAILURE() << name;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::unknownTool);
            EXPECT_EQ(std::string(error.what()), std::string("Unknown tool: ") + name);
        }
    }
    // An error thrown inside the tool's body reaches the caller of execute as a ToolError with its
    // own text, not replaced by a general failure message.
    try {
        registry.execute("read_file", "{}", context);
        ADD_FAILURE();
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "Invalid arguments: target_file required");
    }
}

// The plan file itself is not created here, only its folder, so the permitted rows also show that
// the gate admits the first write of a plan that does not exist yet.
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
        // A relative link target is resolved from the folder of the link, so this one leads to
        // dir/src/main.c. loop.md points at itself and can never be resolved to a file.
        fs::create_symlink("src/main.c", dir / "plan.md");
        fs::create_symlink("loop.md", dir / "loop.md");
        fs::create_directories(planFile.parent_path());
        // Makes session/plan.md a second route to the real plan file, for the row that expects a
        // route through a link to be refused.
        fs::create_symlink(planFile.parent_path(), dir / "session");
    }

    // The order of these members is binding: paths is built from dir, and registry and planFile
    // from both. Members are initialised in the order they are declared, before the constructor's
    // body uses them.
    testkit::TempDir dir;
    ZoriPaths paths{dir / "zori", dir / "support"};
    // The user's home is the test folder, so "~/zori/…" names the agent home.
    ToolRegistry registry{paths, dir.path()};
    fs::path planFile = sessionPlanFile(paths, dir.path(), "session-1");
};

TEST_F(PlanModeGateTest, RefusesEditsWritesAndCommandsExceptTheSessionsOwnPlanFile) {
    struct Case {
        const char* tool;
        std::string arguments;
        bool runs;
    };
    const std::string w = dir.path().string();
    const std::string plan = planFile.string();
    // Spells the plan file with a leading tilde. It names the same file only because the registry
    // was given dir as the home folder.
    const std::string fromHome = "~/" + planFile.lexically_relative(dir.path()).string();
    const std::string sessionFolder = planFile.parent_path().string();
    // Only edit and write tools get the plan-file exception: delete_file and run_terminal_command
    // are refused even when file_path names the plan. The path may come under "file_path" or
    // "path", and ".." is folded, so <folder>/x/../plan.md counts as the plan. Arguments that
    // yield no path, such as "{", a number or "{}", are refused for edits and writes. For kinds
    // that are not gated the arguments do not matter, so exit_plan_mode runs with "not json".
    const Case cases[] = {
        {"read_file", R"({"target_file":"src/main.c"})", true},
        {"enter_plan_mode", "{}", true},
        {"exit_plan_mode", "not json", true},
        {"search_replace", Json{{"file_path", plan}}.dump(), true},
        {"search_replace", Json{{"file_path", fromHome}}.dump(), true},
        {"search_replace", Json{{"file_path", sessionFolder + "/x/../plan.md"}}.dump(), true},
        {"search_replace", Json{{"path", plan}}.dump(), true},
        {"write_file", Json{{"file_path", plan}}.dump(), true},
        // Other files merely named like a plan, and the plan file reached through a link.
        {"search_replace", R"({"file_path":"notes/plan.md"})", false},
        {"search_replace", R"({"file_path":"/w/myplan.md"})", false},
        {"search_replace", R"({"file_path":"/w/plan.md.bak"})", false},
        {"search_replace", R"({"file_path":"src/plan.md.cpp"})", false},
        {"search_replace", R"({"file_path":"~/.config/autostart/plan.md.desktop"})", false},
        {"search_replace", R"({"file_path":"~/plans/plan.md"})", false},
        {"search_replace", R"({"path":"docs/plan.md"})", false},
        {"search_replace", R"({"file_path":"session/plan.md"})", false},
        {"search_replace", Json{{"file_path", plan + "/x"}}.dump(), false},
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
        {"delete_file", Json{{"file_path", plan}}.dump(), false},
        {"run_terminal_command", Json{{"file_path", plan}, {"command", "ls"}}.dump(), false},
        // A monitor runs a shell command as the terminal tool does: echo hacked > main.c.
        {"monitor", R"({"command":"echo hacked > main.c","description":"m"})", false},
        {"monitor", R"({"command":"tail -f log","description":"m"})", false},
        {"spawn_subagent", "{}", true},
        {"kill_task", "{}", true},
    };
    for (const auto& c : cases) {
        auto context = testkit::toolContext(dir.path(), "session-1", true);
        try {
            // For a refused row admit throws here, so control goes to the handler before execute
            // is tried. A permitted row has to pass both calls.
            EXPECT_EQ(registry.admit(c.tool, c.arguments, context)->definition().name, c.tool);
            ToolResult result = registry.execute(c.tool, c.arguments, context);
            EXPECT_TRUE(c.runs) << c.tool << " " << c.arguments;
            EXPECT_EQ(result.output, std::string("ran ") + c.tool);
        } catch (const ToolError& error) {
            // Checked in the handler as well as after execute, so a row fails whichever way its
            // outcome is wrong.
            EXPECT_FALSE(c.runs) << c.tool << " " << c.arguments;
            EXPECT_EQ(error.kind(), ToolError::Kind::planModeBlocked);
            EXPECT_EQ(std::string(error.what()),
                      std::string("Plan mode: Cannot run ") + c.tool +
                          " while plan mode is active (only plan.md edits allowed)");
        }
    }
    // The same path that session-1 may edit is refused for session-2, since the permitted file is
    // derived from the session id in the context.
    auto otherSession = testkit::toolContext(dir.path(), "session-2", true);
    EXPECT_THROW(registry.admit("search_replace", Json{{"file_path", plan}}.dump(), otherSession), ToolError)
        << "another session's plan file is not this session's";
    EXPECT_THROW(registry.admit("no_such_tool", "{}", otherSession), ToolError);
}

// The malformed "{" that plan mode refuses for search_replace reaches the tool here, so the gate
// does not parse arguments when plan mode is off.
TEST_F(PlanModeGateTest, OutsidePlanModeNothingIsExamined) {
    auto context = testkit::toolContext(dir.path(), "session-1", false);
    EXPECT_EQ(registry.execute("search_replace", "{", context).output, "ran search_replace");
    EXPECT_EQ(registry.execute("run_terminal_command", R"({"command":"rm -rf x"})", context).output,
              "ran run_terminal_command");
}

} // namespace
} // namespace kestrune
