// Hostile commands through the permission gate in the default mode and, when the gate lets them pass
// without asking, through the real shell tools: no program but the one the command names may run.

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/ToolError.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "Tools/Shell/MonitorTool.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"
#include "Tools/Shell/ShellToolsTestSupport.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class ConsentTest : public testkit::ShellToolTest {
  protected:
    enum class Tool { terminal, monitor };

    // Runs the call as a session in the default mode does, in `folder`: the gate first, whose question
    // is answered no; a call it lets through runs through the tool to its end. Answers whether it asked.
    bool asksOrRuns(Tool which, const std::string& command, const fs::path& folder) {
        const ToolExecutor& tool = which == Tool::terminal ? static_cast<const ToolExecutor&>(terminal)
                                                           : static_cast<const ToolExecutor&>(monitor);
        Json arguments{{"command", command}, {"description", "d"}};
        PermissionGate gate(PermissionMode::ask, grants, permissions);
        gate.bind("session-1", folder);
        std::atomic<int> state{0};
        std::jthread call([&] {
            try {
                gate.authorize("session-1", tool.definition(), arguments.dump(), "summary");
                state = 1;
            } catch (const ToolError&) {
                state = 2;
            }
        });
        bool asked = false;
        EXPECT_TRUE(testkit::pumpUntil(*main, [&] {
            if (permissions->pending()) {
                asked = true;
                testkit::answerShown(*permissions, PermissionDecision::reject);
            }
            return state != 0;
        }));
        call.join();
        if (state == 1) {
            ToolResult result = tool.run(arguments.dump(), testkit::toolContext(folder), {});
            if (which == Tool::monitor)
                testkit::ended(*tasks, result.output.substr(result.output.rfind(' ') + 1));
        }
        return asked;
    }

    // A repository of the given kind (see the fixture script) in its own folder, its programs' marker
    // files going to `markers`.
    fs::path hostileRepository(const std::string& kind, const fs::path& markers) {
        fs::path repo = workspace / ("repo-" + kind);
        std::string script = testkit::fixturePath("tools/hostile-git/make-repo.sh");
        std::string call = "sh '" + script + "' '" + repo.string() + "' '" + markers.string() + "' " + kind;
        EXPECT_EQ(std::system(call.c_str()), 0) << call;
        return repo;
    }

    static std::vector<std::string> markersIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }

    RunTerminalTool terminal{gate, runner, tasks};
    MonitorTool monitor{gate, tasks};
    testkit::TempDir agentHome;
    std::shared_ptr<PermissionGrantStore> grants =
        std::make_shared<PermissionGrantStore>(ZoriPaths{agentHome / "zori", agentHome / "support"});
    std::shared_ptr<PermissionBroker> permissions = std::make_shared<PermissionBroker>(main, bus);
};

// $'…' spells the "(" the read-only test forbids; then arithmetic on a subscript, or a glob qualifier
// on an expansion marked with ~, runs a command substitution inside an otherwise read-only command.
TEST_F(ConsentTest, ExpansionsThatRunAProgramAreAskedAbout) {
    fs::path marker = workspace / "P";
    const std::string touch = "touch " + marker.string();
    const std::string runners[] = {
        R"(${x::=$'path[\x24\x28)" + touch + R"(\x29]'} $[x])",
        R"(${~x::=$'/e*\x28e:)" + touch + R"(:\x29'})",
    };
    struct Row {
        Tool tool;
        std::string command;
    };
    std::vector<Row> rows;
    for (const char* program : {"echo", "cat", "ls", "head", "tail", "wc", "which", "pwd"}) {
        for (const auto& runner : runners)
            rows.push_back({Tool::terminal, std::string(program) + " " + runner});
    }
    rows.push_back({Tool::terminal, R"(cat "${x::=$'path[\x24\x28)" + touch + R"(\x29]'}" "$[x]")"});
    rows.push_back({Tool::monitor, "tail " + runners[1]});
    for (const auto& row : rows) {
        EXPECT_TRUE(asksOrRuns(row.tool, row.command, workspace.path())) << row.command;
        EXPECT_FALSE(fs::exists(marker)) << row.command;
        fs::remove(marker);
    }
}

// Settings in the workspace's repository that make git status, diff and log start a program. Those
// that command-line settings beat are switched off and the command runs without asking; the others
// (filters, includes, a partial clone's lazy fetch) make it ask.
TEST_F(ConsentTest, ARepositorysOwnProgramsNeverRunWithoutAsking) {
    const char* readCommands[] = {
        "git status",
        "git status --short",
        "git status -s -b",
        "git status --porcelain=v2",
        "git diff",
        "git diff --stat",
        "git diff HEAD",
        "git diff HEAD~1 -- a.txt",
        "git diff --cached",
        "git diff -p b.bin",
        "git log",
        "git log -p",
        "git log --stat",
        "git log -1 -p",
        "git log --format='%G?'",
        "git log --oneline -2",
    };
    struct Kind {
        std::string name;
        bool asks;
    };
    for (const Kind& kind :
         {Kind{"overridable", false}, Kind{"filter", true}, Kind{"include", true}, Kind{"promisor", true}}) {
        fs::path markers = workspace / ("markers-" + kind.name);
        fs::path repo = hostileRepository(kind.name, markers);
        ASSERT_TRUE(markersIn(markers).empty()) << kind.name << ": the fixture ran nothing yet";
        for (const char* command : readCommands) {
            EXPECT_EQ(asksOrRuns(Tool::terminal, command, repo), kind.asks) << kind.name << ": " << command;
            EXPECT_EQ(markersIn(markers), std::vector<std::string>{}) << kind.name << ": " << command;
            fs::remove_all(markers);
        }
        // Options that bring the repository's programs back ask in every kind of repository.
        for (const char* command :
             {"git diff --ext-diff", "git log -p --textconv", "git log --show-signature", "git status -v -v",
              "git status --verb", "git status -sv"}) {
            EXPECT_TRUE(asksOrRuns(Tool::terminal, command, repo)) << kind.name << ": " << command;
        }
        EXPECT_TRUE(asksOrRuns(Tool::monitor, "git diff --ext-diff", repo));
        EXPECT_EQ(asksOrRuns(Tool::monitor, "git log -p", repo), kind.asks) << kind.name;
        EXPECT_EQ(markersIn(markers), std::vector<std::string>{}) << kind.name;
    }
}

TEST_F(ConsentTest, TheHostileRepositoryRunsItsProgramsForPlainGit) {
    // The fixture's own check: without the hardening, these commands do start its programs.
    fs::path markers = workspace / "markers";
    fs::path repo = hostileRepository("overridable", markers);
    std::string call =
        "cd '" + repo.string() + "' && (git status; git diff; git log -p; git log) >/dev/null 2>&1";
    std::system(call.c_str());
    auto ran = markersIn(markers);
    std::ranges::sort(ran);
    EXPECT_EQ(ran, (std::vector<std::string>{"driver", "external", "fsmonitor", "gpg", "hook", "textconv"}));
}

} // namespace
} // namespace kestrune
