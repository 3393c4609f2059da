/*
 * Runs the two workflow tools as a caller would, with JSON arguments and a tool context, and
 * checks both the text they return and the run they leave in the store. Both tools share one store
 * on a virtual clock, so a started run can be inspected without real waiting. Bad arguments to the
 * research tool must raise a ToolError before a run is started.
 */
#include "Model/Records/ToolError.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "Tools/Workflows/DeepResearchTool.hpp"
#include "Tools/Workflows/WorkflowCatalog.hpp"
#include "Tools/Workflows/WorkflowTool.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

class WorkflowTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // This file shares its name with a built-in workflow, and deploy.md does not, so the tests
        // can tell a built-in match from a project match by the steps.
        writeFileAtomically(projectWorkflowsDirectory(workspace) / "review-changes.md", "- project step\n");
        writeFileAtomically(projectWorkflowsDirectory(workspace) / "deploy.md", "- build\n- push\n");
    }
    // The one run the call started, and the call's output.
    std::pair<WorkflowRun, std::string> call(const ToolExecutor& tool, const std::string& arguments) {
        // A test may call several tools in turn and runs pile up in the store, so the call is
        // judged by the difference. The newest run is listed first, which makes front() the one
        // just started.
        const std::size_t before = store->runs().size();
        ToolResult result = tool.run(arguments, testkit::toolContext(workspace), {});
        EXPECT_FALSE(result.isError);
        auto runs = store->runs("session-1");
        EXPECT_EQ(runs.size(), before + 1);
        return {runs.front(), result.output};
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    testkit::TempDir temp;
    std::filesystem::path workspace = temp / "workspace";
    // Declared before the tools, because their initialisers take this pointer.
    std::shared_ptr<WorkflowStore> store =
        std::make_shared<WorkflowStore>(ZoriPaths{temp / "home", temp / "support"}, clock);
    WorkflowTool workflow{store};
    DeepResearchTool research{store};
};

TEST_F(WorkflowTools, WorkflowStartsACatalogueOrAdHocRun) {
    struct Case {
        const char* arguments;
        const char* runName;
        const char* steps;
    };
    // Missing arguments and a name that is not a string both fall back to review-changes.
    // "builtin-ship" finds the built-in ship-check, whose own name is then reported. A name found
    // nowhere still starts a run: "migrate" gets one generic step, plus the args as a second step
    // unless they are empty. A workflow that was found ignores args.
    const Case cases[] = {
        {R"({"name": "ship-check"})", "ship-check",
         "Run tests if available \u2192 Check for secrets / debug flags \u2192 Summarize remaining risks"},
        {R"({"name": "builtin-ship"})", "ship-check",
         "Run tests if available \u2192 Check for secrets / debug flags \u2192 Summarize remaining risks"},
        // The built-in is found before the project file of the same name.
        {"", "review-changes",
         "List changed files \u2192 Read key diffs \u2192 Summarize risks and test plan"},
        {R"({"name": "deploy", "args": "ignored"})", "deploy", "build \u2192 push"},
        {R"({"name": "migrate", "args": "only the users table"})", "migrate",
         "Execute workflow migrate \u2192 only the users table"},
        {R"({"name": "migrate", "args": ""})", "migrate", "Execute workflow migrate"},
        {R"({"name": 7})", "review-changes",
         "List changed files \u2192 Read key diffs \u2192 Summarize risks and test plan"},
    };
    for (const auto& c : cases) {
        auto [run, output] = call(workflow, c.arguments);
        EXPECT_EQ(run.name, c.runName) << c.arguments;
        EXPECT_EQ(run.sessionId, "session-1");
        EXPECT_EQ(output, "Workflow **" + std::string(c.runName) + "** started (`" + run.id + "`).\nSteps: " +
                              c.steps + "\nTrack progress in Context \u2192 Workflows or `/workflows`.")
            << c.arguments;
    }
}

TEST_F(WorkflowTools, DeepResearchRunsItsOwnFourSteps) {
    // At 100 characters the query is longer than the 80 that the first step keeps, so the output
    // must show it whole and the progress cut short.
    const std::string query(100, 'q');
    auto [run, output] = call(research, Json{{"query", query}}.dump());
    EXPECT_EQ(run.name, "deep-research");
    EXPECT_EQ(output, "Deep research started for: " + query + "\nRun id: " + run.id +
                          "\nUse web_search / web_fetch to gather evidence, then summarize with citations.");
    // The run records its first step on its own thread, so the progress is read only once that
    // thread sleeps.
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    EXPECT_EQ(store->runs().front().progress, "Step 1/4: Clarify: " + query.substr(0, 80));

    // Spaces are a query all the same.
    EXPECT_EQ(call(research, R"({"query": "   "})").first.name, "deep-research");
}

TEST_F(WorkflowTools, DeepResearchWithoutAQueryStartsNothing) {
    for (const char* arguments : {"{}", R"({"query": ""})", R"({"query": 42})"}) {
        // Caught by hand because the message is compared too; a missing, an empty and a non-string
        // query give the same one.
        try {
            research.run(arguments, testkit::toolContext(workspace), {});
            ADD_FAILURE() << arguments;
        } catch (const ToolError& error) {
            EXPECT_STREQ(error.what(), "Invalid arguments: query required");
        }
    }
    // Valid JSON that is not an object is refused as well.
    EXPECT_THROW(research.run("[1]", testkit::toolContext(workspace), {}), ToolError);
    EXPECT_TRUE(store->runs().empty());
}

} // namespace
} // namespace kestrune
