/*
 * Checks how the probe decides whether git, run in a folder, could start programs that the
 * repository's own settings name. The first tests feed hand-built listings straight to the
 * parsers, configListingPrograms and gitlinkPaths, so that a single key or byte decides the
 * result. The later ones build real repositories in a temporary folder by running git through the
 * shell, then ask repositoryConfigStartsPrograms about them, often once before and once after one
 * setting changes. They need git and a POSIX shell, and the last one points HOME and
 * XDG_CONFIG_HOME into its temporary folder.
 */
#include "Tools/Permissions/GitConfigProbe.hpp"
#include "Tools/Permissions/GitListings.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Builds the text configListingPrograms reads: scope, NUL, key, NUL for each entry. The NUL is
// appended as a char, since a "\0" string literal would add nothing. One entry {"local",
// "diff.external"} gives 5 + 1 + 13 + 1 = 20 bytes.
std::string listing(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string text;
    for (const auto& [scope, key] : entries)
        text += scope + '\0' + key + '\0';
    return text;
}

TEST(GitConfigProbe, OnlyTheRepositorysOwnProgramsThatSettingsCannotSwitchOffCount) {
    struct Case {
        std::string listing;
        bool fromWorkspace;
        bool fromNested;
        // A filter's name is what stands between "filter." and the last dot, so
        // "filter.My.Tool.smudge" gives "My.Tool" with its case kept. Names are expected in the
        // order of the listing.
        std::vector<std::string> userFilters;
    };
    // The last two rows give std::string an explicit length, because a plain literal would end at
    // its first NUL. 5 + 1 + 14 = 20 bytes leave out the NUL that should close "filter.x.clean".
    const Case cases[] = {
        {"", false, false, {}},
        // Beaten by command-line settings, which reach a nested repository's child git too; a child
        // git in a nested repository does not take --no-ext-diff or --no-textconv.
        {listing({{"local", "core.fsmonitor"}, {"local", "gpg.program"}, {"worktree", "core.hookspath"}}),
         false,
         false,
         {}},
        {listing({{"local", "diff.x.command"}}), false, true, {}},
        {listing({{"local", "diff.x.textconv"}}), false, true, {}},
        {listing({{"local", "diff.external"}}), false, true, {}},
        {listing({{"local", "diff.submodule"}, {"local", "diff.x.binary"}}), false, false, {}},
        // The user's own filters (git-lfs) run where attributes select them.
        {listing({{"global", "filter.lfs.process"}}), false, false, {"lfs"}},
        {listing({{"system", "filter.lfs.clean"},
                  {"command", "filter.My.Tool.smudge"},
                  {"command", "include.path"}}),
         false,
         false,
         {"lfs", "My.Tool"}},
        {listing({{"global", "diff.x.command"}, {"global", "remote.o.promisor"}}), false, false, {}},
        {listing({{"local", "filter.evil.clean"}}), true, true, {}},
        {listing({{"local", "filter.Evil.Dotted.smudge"}}), true, true, {}},
        {listing({{"worktree", "filter.x.process"}}), true, true, {}},
        {listing({{"local", "filter.required"}}), false, false, {}},
        {listing({{"local", "include.path"}}), true, true, {}},
        {listing({{"local", "includeif.gitdir:/x/.path"}}), true, true, {}},
        {listing({{"local", "extensions.partialclone"}}), true, true, {}},
        {listing({{"local", "remote.origin.promisor"}}), true, true, {}},
        // git turns lazy fetching on for a remote with a partial-clone filter alone.
        {listing({{"local", "remote.origin.partialclonefilter"}}), true, true, {}},
        {listing({{"local", "core.attributesfile"}}), true, true, {}},
        {listing({{"local", "remote.origin.url"}}), false, false, {}},
        // A listing cut short cannot be read: ask.
        {std::string("local\0filter.x.clean", 20), true, true, {}},
        {std::string("local", 5), true, true, {}},
    };
    for (const auto& c : cases) {
        // The same listing is judged at both depths because diff drivers differ: "diff.x.command"
        // counts in a nested repository and not in the workspace, while a filter's program counts
        // in both.
        auto workspace = configListingPrograms(c.listing, RepositoryDepth::workspace);
        auto nested = configListingPrograms(c.listing, RepositoryDepth::nested);
        EXPECT_EQ(workspace.fromRepository, c.fromWorkspace) << c.listing;
        EXPECT_EQ(nested.fromRepository, c.fromNested) << c.listing;
        EXPECT_EQ(workspace.userFilters, c.userFilters) << c.listing;
    }
}

TEST(GitConfigProbe, OnlyTheWorkspacesOwnWorkTreeSettingMovesIt) {
    const std::string worktree = listing({{"local", "core.worktree"}});
    EXPECT_TRUE(configListingPrograms(worktree, RepositoryDepth::workspace).movesWorkTree);
    EXPECT_FALSE(configListingPrograms(worktree, RepositoryDepth::nested).movesWorkTree)
        << "a submodule's git folder names its work tree";
    EXPECT_FALSE(configListingPrograms(listing({{"global", "core.worktree"}, {"local", "core.bare"}}),
                                       RepositoryDepth::workspace)
                     .movesWorkTree);
}

TEST(GitConfigProbe, FindsTheGitlinksOfAStageListing) {
    using namespace std::string_literals;
    // An entry is mode, hash, stage, a tab, the path and a NUL. The path begins after the first
    // tab, so a path that holds a tab itself, "n\tt", comes back whole.
    const std::string blob = "100644 e69de29bb2d1d6434b8b29ae775ad8c2e48c5391 0\t";
    const std::string link = "160000 4b825dc642cb6eb9a060e54bf8d69288fbee4904 0\t";
    EXPECT_EQ(gitlinkPaths(""), std::vector<std::string>{});
    EXPECT_EQ(gitlinkPaths(blob + "a.txt\0"s + link + "sub dir/x\0"s + link + "n\tt\0"s),
              (std::vector<std::string>{"sub dir/x", "n\tt"}));
    // Cut short or malformed: cannot be judged.
    EXPECT_EQ(gitlinkPaths(link + "sub"), std::nullopt);
    EXPECT_EQ(gitlinkPaths("160000 x\0"s), std::nullopt);
    EXPECT_EQ(gitlinkPaths(link + "\0"s), std::nullopt);
}

TEST(GitConfigProbe, AFolderOutsideAnyRepositoryOrMissingStartsNothing) {
    testkit::TempDir dir;
    EXPECT_FALSE(repositoryConfigStartsPrograms(dir.path()));
    EXPECT_FALSE(repositoryConfigStartsPrograms(dir / "missing"));
}

// Fails with the command line when git does not exit with 0. The arguments reach the shell as
// written, which lets callers add a redirection. ASSERT_EQ returns from this helper only, so the
// calling test goes on after a failure.
void git(const fs::path& folder, const std::string& arguments) {
    std::string call = "git -C '" + folder.string() + "' " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(call.c_str()), 0) << call;
}

// Repositories inside repositories: every one git can enter through a gitlink is judged, at any depth,
// up to a count past which the probe asks rather than running on.
TEST(GitConfigProbe, JudgesEveryRepositoryReachedThroughGitlinksUpToACap) {
    testkit::TempDir dir;
    fs::path inner = dir / "inner";
    git(dir.path(), "init -q inner");
    git(inner, "-c user.name=T -c user.email=t@e commit -q --allow-empty -m i");
    std::string readHead =
        "git -C '" + inner.string() + "' rev-parse HEAD >'" + (dir / "head").string() + "'";
    ASSERT_EQ(std::system(readHead.c_str()), 0);
    std::string head;
    std::ifstream(dir / "head") >> head;
    // Copies the inner repository, its .git included, to the path and returns the index line that
    // records it as a gitlink. Both are needed: the copy gives the probe a repository to read, the
    // line leads git to it.
    auto link = [&](const fs::path& top, const std::string& path) {
        fs::copy(inner, top / path, fs::copy_options::recursive);
        return "160000 " + head + "\t" + path + "\n";
    };
    auto workspaceWith = [&](const std::string& name, int links) {
        fs::path top = dir / name;
        git(dir.path(), "init -q " + name);
        std::string index;
        for (int i = 0; i < links; ++i)
            index += link(top, "sub" + std::to_string(i));
        std::ofstream(dir / "index-info") << index;
        git(top, "update-index --index-info <'" + (dir / "index-info").string() + "'");
        return top;
    };
    fs::path clean = workspaceWith("clean", 3);
    EXPECT_FALSE(repositoryConfigStartsPrograms(clean));
    EXPECT_FALSE(repositoryConfigStartsPrograms(clean / "sub1"));

    git(clean / "sub2", "config diff.x.command /bin/false");
    EXPECT_TRUE(repositoryConfigStartsPrograms(clean));

    // Two levels down: a repository inside a submodule.
    fs::path deep = workspaceWith("deep", 1);
    fs::path middle = deep / "sub0";
    // The leaf is recorded in the index of sub0, not of deep, so the probe has to read a
    // submodule's own gitlinks to find it.
    std::ofstream(dir / "index-info") << link(middle, "leaf");
    git(middle, "update-index --index-info <'" + (dir / "index-info").string() + "'");
    EXPECT_FALSE(repositoryConfigStartsPrograms(deep));
    git(middle / "leaf", "config filter.x.clean /bin/false");
    EXPECT_TRUE(repositoryConfigStartsPrograms(deep));

    // No repository here has a program set: 16 links are judged and pass, while 17 asks on the
    // count alone.
    EXPECT_FALSE(repositoryConfigStartsPrograms(workspaceWith("many", 16)));
    EXPECT_TRUE(repositoryConfigStartsPrograms(workspaceWith("too-many", 17)));
}

// What places git's work tree apart from the folder, and an attributes file that only the index holds
// still selecting the user's filter: each asks.
TEST(GitConfigProbe, AWorkTreeElsewhereOrAnAttributesFileInTheIndexAsks) {
    testkit::TempDir dir;
    // Both variables move git's user settings into the temporary folder, so the filter written
    // below is the user's own and the machine's real settings stay out.
    testkit::ScopedEnv home("HOME", dir.path().string());
    testkit::ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "config").string());
    std::ofstream(dir / ".gitconfig") << "[filter \"lfs\"]\n\tprocess = git-lfs filter-process\n";
    const fs::path repo = dir / "repo";
    git(dir.path(), "init -q repo");
    std::ofstream(repo / "a.bin") << "x";
    EXPECT_FALSE(repositoryConfigStartsPrograms(repo));

    std::ofstream(repo / ".gitattributes") << "*.bin filter=lfs\n";
    git(repo, "add .gitattributes");
    EXPECT_TRUE(repositoryConfigStartsPrograms(repo));
    fs::remove(repo / ".gitattributes");
    EXPECT_TRUE(repositoryConfigStartsPrograms(repo)) << "git reads it from the index";
    git(repo, "rm -q --cached .gitattributes");
    EXPECT_FALSE(repositoryConfigStartsPrograms(repo));

    {
        testkit::ScopedEnv workTree("GIT_WORK_TREE", dir.path().string());
        EXPECT_TRUE(repositoryConfigStartsPrograms(repo));
    }
    // This setting stays in the repository's config, so it comes after the variable's scope has
    // ended; otherwise it would be unclear which of the two made the probe ask.
    git(repo, "config core.worktree " + (dir / "elsewhere").string());
    fs::create_directories(dir / "elsewhere");
    EXPECT_TRUE(repositoryConfigStartsPrograms(repo));
}

} // namespace
} // namespace kestrune
