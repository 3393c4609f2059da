#include "Tools/PlanMode/EnterPlanModeTool.hpp"
#include "Tools/PlanMode/ExitPlanModeTool.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/PlanMode/PlanModeStore.hpp"
#include "Tools/PlanMode/PlanReady.hpp"

#include "Support/Files.hpp"
#include "Tools/ToolNotifications.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::PostedPayloads;

const std::string parkedText =
    "Plan mode exit parked with empty plan \u2014 user must approve, request changes, or quit.";

TEST(PlanContent, HeadingAloneIsNoPlan) {
    struct Case {
        const char* text;
        bool hasContent;
    };
    const Case cases[] = {
        {"", false},       {" \n\t", false},         {"# Plan\n\n", false},
        {"# Plan", false}, {"# Plan\n- step", true}, {"  # Plan\n\n  x ", true},
        {"- item", true},  {"Plan", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planHasContent(c.text), c.hasContent) << c.text;
}

TEST(PlanFilePath, ComparesTheNormalisedPathWithItsLinksFollowed) {
    testkit::TempDir dir;
    dir.write("src/main.c", "x");
    dir.write("docs/plan.md", "# Plan");
    fs::create_symlink("src/main.c", dir / "plan.md");
    fs::create_symlink("docs/plan.md", dir / "current.md");
    struct Case {
        const char* path;
        bool isPlan;
    };
    const Case cases[] = {
        {"docs/plan.md", true},
        {"docs/../docs/plan.md", true},
        {"current.md", true}, // a link to a plan file
        {"new/myplan.md", true},
        {"x/plan.md.bak", true},
        {"plan.md", false}, // a link to a source file
        {"a/plan.md/../../src/x", false},
        {"docs/plan.md/../../src/main.c", false},
        {"plan.md/x.c", false},
        {"Plan.md", false},
        {"src/main.c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlanFilePath(c.path, dir.path(), "/home/me"), c.isPlan) << c.path;
}

TEST(PlanModeStore, TracksSessionsSeparately) {
    PlanModeStore store;
    store.enter("a");
    store.enter("a");
    store.enter("b");
    store.exit("b");
    store.exit("never");
    EXPECT_TRUE(store.isActive("a"));
    EXPECT_FALSE(store.isActive("b"));
}

class PlanToolsTest : public ::testing::Test {
  protected:
    ToolResult exitWith(const std::string& arguments) {
        ToolResult result = exitTool.run(arguments, context, {});
        main->runPending();
        return result;
    }
    PlanReadyNotice lastNotice() const { return planReady.all().back(); }

    testkit::TempDir dir;
    ZoriPaths paths{dir / "zori", dir / "support"};
    fs::path workspace = dir / "work";
    ToolContext context = testkit::toolContext(workspace, "session-1");
    fs::path planFile = sessionPlanFile(paths, workspace, "session-1");
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<PlanModeStore> store = std::make_shared<PlanModeStore>();
    EnterPlanModeTool enterTool{paths, store};
    ExitPlanModeTool exitTool{paths, bus};
    PostedPayloads<PlanReadyNotice> planReady{*bus, ToolNotifications::planReady};
};

TEST_F(PlanToolsTest, EnterSeedsThePlanFileOnceAndLeavesAPlanAlone) {
    EXPECT_EQ(planFile,
              dir / "zori/sessions" / ZoriPaths::projectKey(workspace.string()) / "session-1/plan.md");
    std::string expected =
        "Plan mode active.\n1. Explore with read-only tools.\n2. Write the full plan markdown to `" +
        planFile.string() +
        "` using search_replace (plan.md is the only file you may edit).\n3. When ready, call "
        "exit_plan_mode with plan_content set to that full markdown so the user can approve "
        "it.\nDo not edit other source files until the user accepts the plan.";
    EXPECT_EQ(enterTool.run("{}", context, {}).output, expected);
    EXPECT_TRUE(store->isActive("session-1"));
    EXPECT_EQ(readFileIfExists(planFile), "# Plan\n\n");

    writeFileAtomically(planFile, "# Plan\n- keep me");
    EXPECT_EQ(enterTool.run("not json", context, {}).output, expected);
    EXPECT_EQ(readFileIfExists(planFile), "# Plan\n- keep me");

    ToolContext bad = context;
    bad.sessionId = "../escape";
    EXPECT_THROW(enterTool.run("{}", bad, {}), InvalidSessionIdError);
}

TEST_F(PlanToolsTest, ExitShowsTheLongestPlanAndStaysInPlanMode) {
    store->enter("session-1");
    enterTool.run("{}", context, {});

    auto parked = exitWith(R"({"plan_content":"# Only a heading"})");
    EXPECT_EQ(parked.output, parkedText);
    EXPECT_EQ(lastNotice(),
              (PlanReadyNotice{"session-1", std::string(ExitPlanModeTool::placeholderPlan), false}));

    std::string fileText = "# Plan\n" + std::string(793, 'f');
    writeFileAtomically(planFile, fileText);
    std::string shorter = "# Plan\n" + std::string(493, 'p');
    EXPECT_EQ(exitWith(Json{{"plan_content", shorter}}.dump()).output,
              "Plan presented to user for approval.");
    EXPECT_EQ(lastNotice().plan, fileText);
    std::string sameLength = "# Plan\n" + std::string(793, 'p');
    exitWith(Json{{"plan_content", sameLength}}.dump());
    EXPECT_EQ(lastNotice().plan, sameLength) << "equal lengths: the argument comes first";

    writeFileAtomically(planFile, "# Plan\n\n");
    exitWith(Json{{"plan", " \n "}, {"content", "- one item"}}.dump());
    EXPECT_EQ(lastNotice(), (PlanReadyNotice{"session-1", "- one item", true}));

    writeFileAtomically(workspace / "plan.md", "# Workspace plan\n1. do it");
    exitWith("{not json");
    EXPECT_EQ(lastNotice().plan, "# Workspace plan\n1. do it");

    exitWith(R"({"plan_content":"# Plan\nNo plan written yet, sorry"})");
    EXPECT_FALSE(lastNotice().hasPlan);
    EXPECT_TRUE(store->isActive("session-1"));
}

TEST_F(PlanToolsTest, ExitNeverBlocksOnAPipeNamedPlanMd) {
    fs::create_directories(workspace);
    ASSERT_EQ(::mkfifo((workspace / "plan.md").c_str(), 0644), 0);
    EXPECT_EQ(exitWith("{}").output, parkedText);
}

} // namespace
} // namespace kestrune
