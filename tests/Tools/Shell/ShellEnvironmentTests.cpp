/*
 * Checks how the environment for child processes is put together, above all PATH. Tool folders
 * that exist come first, then node folders, then the inherited entries, and last the system
 * folders not yet named. The fixture keeps home and Homebrew-style folders inside one temporary
 * directory, so a test decides what is installed by creating folders. The process environment adds
 * a TERM where none is inherited and lets the caller's overrides replace anything computed.
 */
#include "Tools/Shell/ShellEnvironment.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrune {
namespace {

// A temporary home with the folders of the usual package and version managers; the Homebrew-style
// folders lie in it too, in place of the machine's own.
class ShellEnvironmentTest : public ::testing::Test {
  protected:
    // Creates the folder and returns its path, whereas path() only names it. The difference
    // matters because folders that do not exist are left out of PATH.
    std::string folder(const std::string& relative) const {
        std::filesystem::create_directories(home / relative);
        return (home / relative).string();
    }
    std::string path(const std::string& relative) const { return (home / relative).string(); }
    ShellEnvironment environment() const {
        return ShellEnvironment(home.path(), {path("opt/homebrew/bin"), path("opt/homebrew/sbin"),
                                              path("usr/local/bin"), path("usr/local/sbin")});
    }

    testkit::TempDir home;
};

TEST_F(ShellEnvironmentTest, PathPutsToolFoldersFirstAndKeepsOnlyWhatExists) {
    std::string cargo = folder(".cargo/bin");
    std::string go = folder("go/bin");
    std::string brew = folder("opt/homebrew/bin");
    std::string local = folder("usr/local/bin");
    std::string mine = folder("mine");
    std::string missing = path("missing");

    struct Case {
        const char* what;
        std::optional<std::string> inherited;
        std::string expected;
    };
    // The two sbin folders known to the environment are not created, so they do not appear here.
    const std::string tools = cargo + ":" + go + ":" + brew + ":" + local;
    // In the third case the cargo folder is already among the tools and is not repeated, the
    // missing folder and the empty entry vanish, and the second mention of mine is dropped. What
    // remains inherited is mine and /bin; /bin keeps that place, and only /usr/bin, /usr/sbin and
    // /sbin are appended after it.
    const Case cases[] = {
        {"no PATH: tools and system folders", std::nullopt, tools + ":/usr/bin:/bin:/usr/sbin:/sbin"},
        {"inherited system folders keep their place", "/usr/bin:/bin",
         tools + ":/usr/bin:/bin:/usr/sbin:/sbin"},
        {"trimmed, each once at its first place, missing ones dropped",
         " " + mine + " ::" + missing + ":" + cargo + ":/bin:" + mine,
         tools + ":" + mine + ":/bin:/usr/bin:/usr/sbin:/sbin"},
        {"blank entries are nothing", " : \t:", tools + ":/usr/bin:/bin:/usr/sbin:/sbin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(environment().loginPath(c.inherited), c.expected) << c.what;

    // Neither this home nor the one extra folder exists, so no tool folder can contribute.
    ShellEnvironment noSuchSystem(home / "nowhere", {path("sbin")});
    EXPECT_EQ(noSuchSystem.loginPath("/usr/bin"), "/usr/bin:/bin:/usr/sbin:/sbin")
        << "the system folders stay whether or not they exist";
}

TEST_F(ShellEnvironmentTest, NodeFoldersOfNvmFnmAndVolta) {
    EXPECT_EQ(environment().nodeToolFolders(), std::vector<std::string>{}) << "none installed";

    // The first three names in descending text order (v9 sorts above v20), of which one without a bin
    // folder gives nothing; v18 and v16 are left out.
    for (const char* version : {"v9.11.2", "v18.20.4", "v20.10.0", "v16.0.0"})
        folder(std::string(".nvm/versions/node/") + version + "/bin");
    // With v9.11.2 and v20.10.0 this is one of the three names considered. It uses up its place
    // without giving a folder, and v18.20.4 does not move up to replace it.
    folder(".nvm/versions/node/v19.0.0");
    // The fnm folder is itself an entry, placed after the nvm versions, while its aliases come
    // before them with latest ahead of default. The lts-latest alias below has no bin folder and
    // gives nothing.
    std::string fnm = folder(".local/share/fnm");
    std::string fnmDefault = folder(".local/share/fnm/aliases/default/bin");
    std::string fnmLatest = folder(".local/share/fnm/aliases/latest/bin");
    folder(".local/share/fnm/aliases/lts-latest");
    std::string volta = folder(".volta/bin");

    EXPECT_EQ(environment().nodeToolFolders(),
              (std::vector<std::string>{fnmLatest, fnmDefault, path(".nvm/versions/node/v9.11.2/bin"),
                                        path(".nvm/versions/node/v20.10.0/bin"), fnm, volta}));
    std::string expectedPath = fnmLatest + ":" + fnmDefault + ":" + path(".nvm/versions/node/v9.11.2/bin") +
                               ":" + path(".nvm/versions/node/v20.10.0/bin") + ":" + fnm + ":" + volta +
                               ":/usr/bin:/bin:/usr/sbin:/sbin";
    EXPECT_EQ(environment().loginPath("/usr/bin"), expectedPath)
        << "node folders come after the tool folders";
}

TEST_F(ShellEnvironmentTest, ToolFoldersInstalledAfterStartAreFoundByTheNextChild) {
    // One object serves both lookups, so the folders must be searched on each call; a list
    // remembered from construction would miss the later installs.
    ShellEnvironment shell = environment();
    EXPECT_EQ(shell.loginPath(std::nullopt), "/usr/bin:/bin:/usr/sbin:/sbin");
    std::string bun = folder(".bun/bin");
    std::string volta = folder(".volta/bin");
    EXPECT_EQ(shell.loginPath(std::nullopt), bun + ":" + volta + ":/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST_F(ShellEnvironmentTest, TermIsAddedOnlyWhenAbsentAndOverridesWin) {
    std::string localBin = folder(".local/bin");
    // From here on this local hides the fixture's path() helper within the test.
    testkit::ScopedEnv path("PATH", "/usr/bin");
    testkit::ScopedEnv kept("KESTRUNE_TEST_VARIABLE", "kept");
    {
        testkit::ScopedEnv term("TERM", std::nullopt);
        auto variables = environment().processEnvironment();
        EXPECT_EQ(variables.at("TERM"), "xterm-256color");
        EXPECT_EQ(variables.at("PATH"), localBin + ":/usr/bin:/bin:/usr/sbin:/sbin");
        EXPECT_EQ(variables.at("KESTRUNE_TEST_VARIABLE"), "kept");
    }
    // The empty string matters here: a TERM that is set but empty counts as present and is not
    // replaced by the default.
    for (const char* inherited : {"", "dumb", "screen"}) {
        testkit::ScopedEnv term("TERM", inherited);
        EXPECT_EQ(environment().processEnvironment().at("TERM"), inherited) << "an inherited TERM is kept";
    }
    {
        testkit::ScopedEnv noPath("PATH", std::nullopt);
        EXPECT_EQ(environment().processEnvironment().at("PATH"), localBin + ":/usr/bin:/bin:/usr/sbin:/sbin")
            << "PATH is set also when this process has none";
    }
    // An overriding PATH is taken literally: the local bin folder is not put in front of "/only"
    // and no system folders follow it.
    auto overridden = environment().processEnvironment({{"TERM", "vt100"}, {"PATH", "/only"}, {"NEW", "1"}});
    EXPECT_EQ(overridden.at("TERM"), "vt100");
    EXPECT_EQ(overridden.at("PATH"), "/only");
    EXPECT_EQ(overridden.at("NEW"), "1");
    // The same variables in the NAME=value form, as a list whose order the test leaves open.
    auto entries = environment().processEntries({{"NEW", "1"}});
    EXPECT_NE(std::ranges::find(entries, "NEW=1"), entries.end());
}

TEST(ShellEnvironment, ExtraToolFoldersAreTheHomeFoldersThenHomebrewAndUsrLocal) {
    // This home need not exist, since the list names candidates without looking at the disk.
    // Without a second argument the constructor supplies its own Homebrew and /usr/local folders,
    // which the fixture replaces.
    ShellEnvironment environment("/home/me");
    EXPECT_EQ(environment.extraToolFolders(),
              (std::vector<std::string>{"/home/me/.local/bin", "/home/me/.cargo/bin", "/home/me/.bun/bin",
                                        "/home/me/go/bin", "/opt/homebrew/bin", "/opt/homebrew/sbin",
                                        "/usr/local/bin", "/usr/local/sbin", "/home/linuxbrew/.linuxbrew/bin",
                                        "/home/linuxbrew/.linuxbrew/sbin"}));
}

} // namespace
} // namespace kestrune
