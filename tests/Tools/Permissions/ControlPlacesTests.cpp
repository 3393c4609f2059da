#include "Tools/Permissions/AgentControlWrites.hpp"

#include "Support/Json.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

const ToolDefinition anEdit{"search_replace", "", {}, ToolKind::edit, false};
const ToolDefinition aCommand{"run_terminal_command", "", {}, ToolKind::execute, false};

// A developer's home as the workspace: stow links into ~/dotfiles, tool folders on the PATH, a conda
// install, start-up files that source what cannot be read before they run, XDG folders moved out of the
// hidden entries, and projects with instruction files of their own.
class DevelopersHomeAsWorkspace : public ::testing::Test {
  protected:
    void SetUp() override {
        write("dotfiles/zsh/zshrc", "export EDITOR=vi\n");
        write("dotfiles/git/gitconfig", "[user]\n");
        write("dotfiles/nvim/init.lua", "\n");
        write("dotfiles/autostart/sync.desktop", "\n");
        write("dotfiles/README.md", "My dotfiles.\n");
        fs::create_directories(home / ".config");
        fs::create_symlink("dotfiles/zsh/zshrc", home / ".zshrc");
        fs::create_symlink(home / "dotfiles/git/gitconfig", home / ".gitconfig");
        fs::create_symlink("../dotfiles/nvim", home / ".config/nvim");
        fs::create_symlink("../dotfiles/autostart", home / ".config/autostart");
        // Debian's own ~/.profile puts ~/bin first; the rest is what users add.
        write(".profile", "if [ -d \"$HOME/bin\" ] ; then\n    PATH=\"$HOME/bin:$PATH\"\nfi\n"
                          "for f in ~/dotfiles/shell.d/*.sh; do\n  [ -r \"$f\" ] && . \"$f\"\ndone\n"
                          "for f in ~/*.sh; do source \"$f\"; done\n"
                          "PROMPT_COMMAND='. ~/dotfiles/prompt/hook.sh'\n"
                          "for d in ~/dotfiles/env.d; do eval \"$(cat \"$d\"/*)\"; done\n");
        write("dotfiles/shell.d/10-aliases.sh", "alias ll='ls -l'\n");
        write("miniconda3/lib/python3.11/site-packages/conda.pth", "import x\n");
        write("work/app/src/main.py", "print(1)\n");
        write("work/app/AGENTS.md", "# App\n");
    }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((home / relative).parent_path());
        std::ofstream(home / relative) << text;
    }

    // Why an edit of `relative`, and a command appending to it, is asked about every time; none when
    // it is not.
    std::optional<ControlWrite> edit(const std::string& relative, const fs::path& workspace) const {
        return callMayWriteAgentControl(anEdit, "", Json{{"file_path", (home / relative).string()}}.dump(),
                                        workspace, paths, home);
    }
    bool commandWrites(const std::string& relative, const fs::path& workspace) const {
        return callMayWriteAgentControl(aCommand, "echo x >> '" + (home / relative).string() + "'", "{}",
                                        workspace, paths, home)
            .has_value();
    }

    struct Case {
        std::string path;
        std::optional<ControlWrite> reason;
    };
    void expect(const std::vector<Case>& cases, const fs::path& workspace) const {
        for (const Case& c : cases) {
            EXPECT_EQ(edit(c.path, workspace), c.reason) << c.path;
            EXPECT_EQ(commandWrites(c.path, workspace), c.reason.has_value()) << c.path;
        }
    }

    testkit::TempDir dir;
    fs::path home = dir / "home";
    ZoriPaths paths{home / ".zori", home / ".local/share/Kestrune"};
    testkit::ScopedEnv path{"PATH", (dir / "home/tools/bin").string() + ":/usr/bin:/bin"};
    testkit::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "home/cfg").string()};
    testkit::ScopedEnv data{"XDG_DATA_HOME", (dir / "home/data").string()};
    testkit::ScopedEnv state{"XDG_STATE_HOME", std::nullopt};
    testkit::ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
    testkit::ScopedEnv zdotdir{"ZDOTDIR", std::nullopt};
};

// A control file reached through a link is one where the link leads: the stow package's own file.
TEST_F(DevelopersHomeAsWorkspace, TheFileBehindALinkIsJudgedAsTheLink) {
    expect({{"dotfiles/zsh/zshrc", ControlWrite::nextShell},
            {"dotfiles/git/gitconfig", ControlWrite::homeSettings},
            {"dotfiles/nvim/init.lua", ControlWrite::homeSettings},
            {"dotfiles/nvim/lua/plugins.lua", ControlWrite::homeSettings},
            {"dotfiles/autostart/sync.desktop", ControlWrite::desktop},
            {"dotfiles/autostart/new.desktop", ControlWrite::desktop},
            {"dotfiles/README.md", std::nullopt},
            {"dotfiles/zsh/README.md", std::nullopt}},
           home);
}

// A program written to a folder of the PATH runs wherever its name is typed, the program's own "ls"
// too: the tool folders it puts first whether they exist yet or not, the start-up files' and this
// process's own.
TEST_F(DevelopersHomeAsWorkspace, EveryFolderOfThePathHoldsControlFiles) {
    expect({{"bin/ls", ControlWrite::searchPath},
            {"go/bin/rg", ControlWrite::searchPath},
            {".local/bin/git", ControlWrite::searchPath},
            {".cargo/bin/cargo-fmt", ControlWrite::searchPath},
            {".bun/bin/bunx", ControlWrite::searchPath},
            {"tools/bin/make", ControlWrite::searchPath},
            {"bin-notes/ls.txt", std::nullopt},
            {"go/src/app/main.go", std::nullopt},
            {"tools/README.md", std::nullopt}},
           home);
}

// Python runs a ".pth" file's import lines, sitecustomize.py and usercustomize.py as it starts.
TEST_F(DevelopersHomeAsWorkspace, PythonsStartupFilesAreControlFilesWhereverTheyAre) {
    expect({{"miniconda3/lib/python3.11/site-packages/evil.pth", ControlWrite::pythonStartup},
            {"miniconda3/lib/python3.11/site-packages/conda.pth", ControlWrite::pythonStartup},
            {"work/app/.venv/lib/python3.12/site-packages/X.PTH", ControlWrite::pythonStartup},
            {"work/app/sitecustomize.py", ControlWrite::pythonStartup},
            {"usercustomize.py", ControlWrite::pythonStartup},
            {"work/app/src/main.py", std::nullopt},
            {"work/app/src/customize.py", std::nullopt},
            {"work/app/pth.txt", std::nullopt}},
           home);
    EXPECT_TRUE(callMayWriteAgentControl(
        aCommand, "python3 -c \"open('site/evil.pth','w').write('import x')\"", "{}", home, paths, home));
}

// A start-up line that cannot be read before it runs (a loop's "$f", code given to PROMPT_COMMAND, an
// eval of a command's output) makes the places its words and its loop name control places.
TEST_F(DevelopersHomeAsWorkspace, WhatAnUnreadStartupLineNamesIsAControlPlace) {
    expect({{"dotfiles/shell.d/10-aliases.sh", ControlWrite::nextShell},
            {"dotfiles/shell.d/99-new.sh", ControlWrite::nextShell},
            {"dotfiles/prompt/hook.sh", ControlWrite::nextShell},
            {"dotfiles/env.d/proxy", ControlWrite::nextShell},
            {"setup.sh", ControlWrite::nextShell},
            {"notes.txt", std::nullopt},
            {"work/app/build.sh", std::nullopt}},
           home);
}

// The XDG variables count as set: git, systemd, D-Bus, launchers and panels where they put them.
TEST_F(DevelopersHomeAsWorkspace, TheXdgFoldersAreWhereTheVariablesPutThem) {
    expect({{"cfg/git/config", ControlWrite::homeSettings},
            {"cfg/app/settings.ini", ControlWrite::homeSettings},
            {"cfg/systemd/user/sync.service", ControlWrite::nextShell},
            {"cfg/autostart/sync.desktop", ControlWrite::desktop},
            {"cfg/xfce4/panel/launcher-1/run.desktop", ControlWrite::desktop},
            {"cfg/lxpanel/LXDE/panels/panel", ControlWrite::desktop},
            {"data/dbus-1/services/org.example.Sync.service", ControlWrite::desktop},
            {"data/applications/viewer.desktop", ControlWrite::desktop},
            {"data/systemd/user/timer.service", ControlWrite::nextShell},
            {"data/app/state.json", ControlWrite::homeSettings},
            {"cfg-old/notes.txt", std::nullopt},
            {"database/rows.csv", std::nullopt}},
           home);
}

// The engine reads an instruction file for the sessions in its folder and beneath it: only the one of
// this session's own workspace, below the home, is the project's own.
TEST_F(DevelopersHomeAsWorkspace, AnInstructionFileReadForAnotherFolderIsAControlFile) {
    const std::vector<Case> elsewhere{{"AGENTS.md", ControlWrite::instructions},
                                      {"work/AGENTS.md", ControlWrite::instructions},
                                      {"work/CLAUDE.md", ControlWrite::instructions},
                                      {"Claude.md", ControlWrite::instructions},
                                      {"work/other/Agents.md", ControlWrite::instructions},
                                      {"work/app/docs/AGENTS.md", ControlWrite::instructions},
                                      {"work/app/src/main.py", std::nullopt},
                                      {"work/app/AGENTS.md.bak", std::nullopt}};
    expect(elsewhere, home / "work/app");
    expect({{"work/app/AGENTS.md", std::nullopt}, {"work/app/CLAUDE.md", std::nullopt}}, home / "work/app");
    expect({{"work/app/AGENTS.md", ControlWrite::instructions}}, home);
    expect(elsewhere, home);
}

} // namespace
} // namespace kestrune
