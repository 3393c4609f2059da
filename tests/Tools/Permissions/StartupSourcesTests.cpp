#include "Tools/Permissions/StartupSources.hpp"

#include "Support/Text.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Start-up files as tools and installers leave them: what they source, and the programs whose output
// they run, are found through quotes, escapes, "~", the variables they set and nested sourcing.
TEST(StartupSources, WhatTheStartupFilesRunIsFound) {
    testkit::TempHome home;
    const fs::path root = home.root();
    testkit::ScopedEnv path("PATH", "/nonexistent-bin");
    testkit::ScopedEnv zdotdir("ZDOTDIR", std::nullopt);
    auto install = [&](const std::string& fixture, const std::string& file) {
        home.dir().write(file,
                         replacingAll(testkit::readFixture("startup/" + fixture), "@HOME@", root.string()));
    };
    install("bashrc", ".bashrc");
    install("zshrc", ".zshrc");
    install("prompt.sh", "work/dotfiles/prompt.sh");
    const std::vector<fs::path> found = startupSourcedPaths(root);
    for (const std::string expected :
         {".bash_aliases", ".nvm/nvm.sh", ".fzf.bash", ".cargo/env", "miniconda3/bin/conda",
          "miniconda3/etc/profile.d/conda.sh", "google-cloud-sdk/path.bash.inc", "work/dotfiles/prompt.sh",
          "work/dotfiles/theme.sh", "tools/bin/direnv", "tools/bin/starship", "tools/bin/perl",
          "miniconda3/bin/direnv", ".oh-my-zsh/oh-my-zsh.sh", ".p10k.zsh", ".sdkman/bin/sdkman-init.sh"})
        EXPECT_NE(std::ranges::find(found, root / expected), found.end()) << expected;
    for (const fs::path& file : found)
        EXPECT_TRUE(file.is_absolute() && file == file.lexically_normal()) << file;
    EXPECT_EQ(std::ranges::find(found, root / "git"), found.end());
}

// What cannot be told without running the shell names nothing; what can, is read in every spelling.
TEST(StartupSources, TheScannerReadsWordsAsTheShellDoes) {
    struct Case {
        std::string text;
        std::vector<std::string> sourced;
        std::vector<std::string> programs;
    };
    const Case cases[] = {
        {"source ~/a.sh", {"/h/a.sh"}, {}},
        {". '/x y/b.sh' # comment . /c.sh", {"/x y/b.sh"}, {}},
        {"\\. \"$HOME\"/d\\ e.sh", {"/h/d e.sh"}, {}},
        {"D=~/kit; export E=$D/bin; . ${E}/env", {"/h/kit/bin/env"}, {}},
        {"if true; then source ~/f.sh; fi && . ~/g.sh || . ~/h.sh", {"/h/f.sh", "/h/g.sh", "/h/h.sh"}, {}},
        {"source $UNSET/x.sh; source \"$(pwd)/y.sh\"; . ~other/z.sh; . $1", {}, {"pwd"}},
        {"eval \"$(tool init -)\"; x=`other --flag`", {}, {"tool", "other"}},
        {"eval 'source ~/i.sh'", {"/h/i.sh"}, {}},
        {"~/bin/run-me --now; /opt/x/bin/y", {}, {"/h/bin/run-me", "/opt/x/bin/y"}},
        {"echo $((1 + 2)); echo $'a\\'b'; v=$(( $(inner) ))", {}, {"inner"}},
        {"source", {}, {}},
        {"\"unclosed ' $(", {}, {}},
    };
    for (const Case& c : cases) {
        StartupScanner scanner("/h", {});
        scanner.scan(c.text);
        EXPECT_EQ(scanner.sourced(), c.sourced) << c.text;
        EXPECT_EQ(scanner.programs(), c.programs) << c.text;
    }
}

// A command that sources or evals what cannot be read before it runs names the places its words and the
// lists of the loops before it name: a folder, a file, or a pattern where its folder is the home or above
// it. The home itself is never one.
TEST(StartupSources, AnUnreadLineNamesWhereItMayRunFrom) {
    struct Case {
        std::string text;
        std::vector<std::string> unread;
    };
    const Case cases[] = {
        {"for f in ~/dotfiles/shell.d/*.sh; do . \"$f\"; done", {"/h/dotfiles/shell.d"}},
        {"for f in ~/*.sh /etc/x/*; do source $f; done", {"/h/*.sh", "/etc/x"}},
        {"for d in ~/env.d ~/more; do eval \"$(cat $d/*)\"; done", {"/h/env.d", "/h/more"}},
        {"eval \"$INIT\" ~/kit/init", {"/h/kit/init"}},
        {". \"$X\" ~ /", {}},
        {"for f in ~/a/*; do echo $f; done; source ~/b.sh", {}},
        {"PROMPT_COMMAND='for f in ~/p.d/*; do . $f; done'", {"/h/p.d"}},
    };
    for (const Case& c : cases) {
        StartupScanner scanner("/h", {});
        scanner.scan(c.text);
        EXPECT_EQ(scanner.unread(), c.unread) << c.text;
    }
}

} // namespace
} // namespace kestrune
