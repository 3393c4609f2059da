#include "Tools/Permissions/SafeCommand.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(SafeReadOnlyCommand, PassesOnlyPlainReadOnlyCommands) {
    const char* safe[] = {
        "ls",
        "ls -la",
        "  ls -la \n",
        "pwd",
        "echo",
        "echo hello world",
        "cat README.md",
        "head -n 5 a.txt",
        "tail a.log",
        "wc -l a b",
        "which zsh",
        "git status",
        "git status --short",
        "git status -s -b --porcelain=v2",
        "git diff HEAD~1 -- src",
        "git log --oneline -5",
        "rg TODO src",
        "find . -name '*.c' -type f",
        "find . -name '*.c'",
        "cat ~/notes.txt",
        "echo '$HOME' \\$PATH \"\\$x\"",
        "rg -i TODO src",
        "git log --format='%h %G?'",
        // Globs only matter where an option could be spelled by one.
        "cat *.txt",
        "ls src/*.c",
        "find . -name \"*.c\"",
        "find . -name '$x' -type f",
        "rg 'a[0-9]+' src",
        "git log --format='%h {%s}'",
        // Submodules stay closed: only their commits are compared.
        "git diff --submodule=short",
        "git status --ignore-submodules",
        "git status --ignore-sub=dirty",
        "git diff --ignore-submodules=all",
        "git diff --no-index a b",
    };
    for (const char* command : safe)
        EXPECT_TRUE(isSafeReadOnlyCommand(command)) << command;
}

TEST(SafeReadOnlyCommand, AsksForAnythingThatCouldDoMore) {
    const char* unsafe[] = {
        "",
        "   ",
        // Not one of the read-only commands.
        "rm -rf build",
        "lsof",
        "pwdx 1",
        "ls\tfoo",
        "git statusx",
        "git difftool -x 'rm -rf ~'",
        "gitk",
        // Chaining and privileges.
        "ls; rm x",
        "cat a | wc -l",
        "make && make install",
        "ls || rm x",
        "sudo ls",
        "echo sudo",
        // Line breaks: a second command on the next line.
        "ls\nrm -rf ~",
        "ls\r\nrm -rf ~",
        "ls\rrm x",
        "ls\vrm x",
        "ls\frm x",
        "ls\xC2\x85rm x",
        "ls\xE2\x80\xA8rm x",
        "cat a \\\nb",
        // Substitution, redirection, background.
        "echo $(rm -rf ~)",
        "echo \"$(id)\"",
        "echo `id`",
        "echo done > out.txt",
        "echo done >> out.txt",
        "ls 2>&1",
        "cat < /etc/passwd",
        "cat <(id)",
        "ls &",
        "ls & rm x",
        // zsh glob qualifiers and parameter flags run code.
        "ls *(e:'touch x':)",
        "echo ${(e)x}",
        // Any `$` outside single quotes: parameters, arithmetic and $'…' can spell what the text
        // forbids, then run it.
        "cat $HOME/notes.txt",
        "echo $HOME",
        "echo \"$HOME\"",
        "echo $'\\x41'",
        "echo $[1+1]",
        "ls ~[x]",
        // find options that delete, run programs or write files, however quoted.
        "find . -delete",
        "find . -name x -exec rm {} +",
        "find . -execdir rm {} +",
        "find . -ok rm {} +",
        "find . -okdir rm {} +",
        "find . -fprint out",
        "find . -fprintf out %p",
        "find . -fls out",
        "find . -ex'ec' rm {} +",
        "find . \"-delete\"",
        "find . -de\\lete",
        // git and rg options that write files or start programs.
        "git diff --output=/tmp/x",
        "git log -p --ext-diff",
        "rg --pre sh pattern",
        "rg --pre=./x pattern",
        "rg --hostname-bin ./x --hyperlink-format default pattern",
        "rg -z pattern",
        "rg -iz pattern",
        "rg --search-zip pattern",
        "git diff --textconv",
        "git log -p --te'xtconv'",
        "git log --show-signature",
        // status shows diffs through the repository's text conversions when verbose.
        "git status -v",
        "git status -sv",
        "git status --verbose",
        "git status --verb",
        // Options that send git into a submodule, where a child git runs its own drivers (status takes
        // abbreviations).
        "git diff --submodule=diff",
        "git diff --submodule",
        "git log -p --submodule=log",
        "git diff --sub'module'=diff",
        "git status --ignore-submodules=none",
        "git status --ignore-s=untracked",
        "git diff --ignore-submodules=none",
        "git status --no-ignore-submodules",
        "git status --no-ignore",
        // The same options spelled by an expansion, or a glob that may match a file named like one.
        "find . -e${x}xec rm {} +",
        "find . -e$x'xec' rm {} +",
        "find . -$'\\x65'xec rm {} +",
        "find . -e\"$x\"xec rm {} +",
        "find . -{delete,name} x",
        "find . -de?ete",
        "find . -[d]elete",
        "find . *",
        "git diff --out${x}put=/tmp/x",
        "rg --p$x're' sh pattern",
        "rg TODO *",
    };
    for (const char* command : unsafe)
        EXPECT_FALSE(isSafeReadOnlyCommand(command)) << command;
}

// $'…' spells the "(" the test forbids; arithmetic or a glob qualifier then runs it.
TEST(SafeReadOnlyCommand, AsksForExpansionsThatRunAProgramWhateverTheCommand) {
    const std::string runners[] = {
        R"(${x::=$'path[\x24\x28touch /tmp/P\x29]'} $[x])",
        R"(${~x::=$'/e*\x28e:touch /tmp/P:\x29'})",
        R"("${x::=$'path[\x24\x28touch /tmp/P\x29]'}" "$[x]")",
    };
    for (const char* program : {"echo", "cat", "ls", "head", "tail", "wc", "which", "pwd"}) {
        for (const auto& runner : runners)
            EXPECT_FALSE(isSafeReadOnlyCommand(std::string(program) + " " + runner))
                << program << " " << runner;
    }
}

TEST(SafeReadOnlyCommand, GitRunsWithSettingsThatBeatTheRepositorys) {
    const std::string overrides =
        "GIT_NO_LAZY_FETCH=1 git --no-pager --no-optional-locks -c core.fsmonitor=false "
        "-c core.hooksPath=/dev/null -c log.showSignature=false -c gpg.program=/dev/null "
        "-c gpg.openpgp.program=/dev/null -c gpg.x509.program=/dev/null -c gpg.ssh.program=/dev/null "
        "-c protocol.allow=never -c submodule.recurse=false -c diff.submodule=short "
        "-c status.submoduleSummary=false ";
    EXPECT_EQ(hardenedReadOnlyCommand(" git status "), overrides + "status --ignore-submodules=dirty");
    EXPECT_EQ(hardenedReadOnlyCommand("git status --short"),
              overrides + "status --ignore-submodules=dirty --short");
    EXPECT_EQ(hardenedReadOnlyCommand("git diff"),
              overrides + "diff --no-ext-diff --no-textconv --ignore-submodules=dirty");
    EXPECT_EQ(hardenedReadOnlyCommand("git log\t-p -- src"),
              overrides + "log --no-ext-diff --no-textconv --ignore-submodules=dirty\t-p -- src");
    // Anything else runs as written (trimmed): other commands, and git commands that ask.
    EXPECT_EQ(hardenedReadOnlyCommand(" ls -la "), "ls -la");
    EXPECT_EQ(hardenedReadOnlyCommand("git log --ext-diff"), "git log --ext-diff");
    EXPECT_EQ(hardenedReadOnlyCommand("git diff --submodule=diff"), "git diff --submodule=diff");
    EXPECT_EQ(hardenedReadOnlyCommand("git commit -m x"), "git commit -m x");
}

TEST(SafeReadOnlyCommand, NeverFailsOnArbitraryBytes) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    EXPECT_FALSE(isSafeReadOnlyCommand(bytes));
    EXPECT_FALSE(isSafeReadOnlyCommand(std::string("ls \0; rm", 8)));
    EXPECT_TRUE(isSafeReadOnlyCommand("cat \xFF"));
}

} // namespace
} // namespace kestrune
