// Hostile commands through the permission gate in the default mode and, when the gate lets them pass
// without asking, through the real shell tools: no program but the one the command names may run.

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/ToolError.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/Shell/MonitorTool.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"
#include "Tools/Shell/ShellToolsTestSupport.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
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
        lastRun.reset();
        if (state == 1) {
            ToolResult result = tool.run(arguments.dump(), testkit::toolContext(folder), {});
            if (which == Tool::monitor)
                testkit::ended(*tasks, result.output.substr(result.output.rfind(' ') + 1));
            lastRun = result;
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

    // The result of the last call that ran.
    std::optional<ToolResult> lastRun;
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

// HOME set for one test: git reads the user's configuration from there.
class ScopedHome {
  public:
    explicit ScopedHome(const fs::path& home) {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

  private:
    std::optional<std::string> old_;
};

const char* const submoduleReadCommands[] = {
    "git status",
    "git status --short",
    "git status --porcelain",
    "git status -s",
    "git diff",
    "git diff --stat",
    "git diff HEAD",
    "git log -p -1",
    "git log --stat -1",
    "git log -p",
    "git diff --submodule=diff",
    "git log -p -1 --submodule=diff",
    "git status --ignore-submodules=none",
};

// Programs reachable from the workspace's repository beyond its own configuration: the configuration
// of a repository committed inside it or of an absorbed submodule (with diff.submodule=diff in the top),
// a lazy fetch marked only by a partial-clone filter, and the user's own filter chosen by the
// repository's attributes. Each command asks or starts nothing; and git as the tools run it starts none
// of them even unasked, where the configuration is the repository's. Plain git, last, does start them.
TEST_F(ConsentTest, ProgramsReachableFromTheRepositoryNeverRunWithoutAsking) {
    struct Reach {
        std::string kind;
        std::vector<std::string> plainGitRuns;
    };
    for (const auto& [kind, plainGitRuns] :
         {Reach{"nested", {"clean", "driver"}}, Reach{"absorbed", {"clean", "driver"}},
          Reach{"partial", {"uploadpack"}}, Reach{"userfilter", {"userclean"}}}) {
        fs::path markers = workspace / ("markers-" + kind);
        fs::path repo = hostileRepository(kind, markers);
        ScopedHome home(repo.string() + ".home");
        for (const char* command : submoduleReadCommands) {
            EXPECT_TRUE(asksOrRuns(Tool::terminal, command, repo)) << kind << ": " << command;
            EXPECT_EQ(markersIn(markers), std::vector<std::string>{}) << kind << ": " << command;
        }
        EXPECT_TRUE(asksOrRuns(Tool::monitor, "git diff", repo)) << kind;
        if (std::string_view(kind) == "userfilter")
            continue;
        for (const char* command : submoduleReadCommands) {
            if (!isSafeReadOnlyCommand(command))
                continue;
            std::string call =
                "cd '" + repo.string() + "' && " + hardenedReadOnlyCommand(command) + " >/dev/null 2>&1";
            std::system(call.c_str());
            EXPECT_EQ(markersIn(markers), std::vector<std::string>{}) << kind << ": " << call;
        }
    }
}

// With diff.submodule=diff in the repository, git diff and log -p still work without asking: the
// settings that switch the repository's programs off do not reach a child git in the submodule.
TEST_F(ConsentTest, ReadCommandsWorkInARepositoryThatShowsSubmoduleDiffs) {
    fs::path repo = hostileRepository("submodule", workspace / "markers");
    for (const char* command : {"git diff", "git diff HEAD", "git log -p", "git log -p -1", "git status"}) {
        EXPECT_FALSE(asksOrRuns(Tool::terminal, command, repo)) << command;
        ASSERT_TRUE(lastRun) << command;
        EXPECT_FALSE(lastRun->isError) << command << ": " << lastRun->output;
        EXPECT_EQ(lastRun->output.find("error"), std::string::npos) << command << ": " << lastRun->output;
        EXPECT_NE(lastRun->output.find("sub"), std::string::npos) << command << ": " << lastRun->output;
    }
}

// A filter from the user's own configuration that the user's own attributes file selects is their
// choice: it runs without a question, as it does in their own terminal.
TEST_F(ConsentTest, TheUsersOwnFilterForPathsTheyChoseRunsWithoutAsking) {
    fs::path markers = workspace / "markers";
    fs::path repo = hostileRepository("userchosen", markers);
    ScopedHome home(repo.string() + ".home");
    EXPECT_FALSE(asksOrRuns(Tool::terminal, "git status", repo));
    EXPECT_EQ(markersIn(markers), std::vector<std::string>{"userclean"});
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
