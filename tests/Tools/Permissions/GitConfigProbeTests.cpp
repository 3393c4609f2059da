#include "Tools/Permissions/GitConfigProbe.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

std::string listing(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string text;
    for (const auto& [scope, key] : entries)
        text += scope + '\0' + key + '\0';
    return text;
}

TEST(GitConfigProbe, OnlyTheRepositorysOwnProgramsThatSettingsCannotSwitchOffCount) {
    struct Case {
        std::string listing;
        bool startsPrograms;
    };
    const Case cases[] = {
        {"", false},
        {listing({{"local", "core.fsmonitor"},
                  {"local", "diff.external"},
                  {"local", "diff.x.command"},
                  {"local", "diff.x.textconv"},
                  {"local", "gpg.program"},
                  {"worktree", "core.hookspath"}}),
         false},
        // The user's own filters (git-lfs) are theirs.
        {listing(
             {{"global", "filter.lfs.process"}, {"system", "filter.lfs.clean"}, {"command", "include.path"}}),
         false},
        {listing({{"local", "filter.evil.clean"}}), true},
        {listing({{"local", "filter.Evil.Dotted.smudge"}}), true},
        {listing({{"worktree", "filter.x.process"}}), true},
        {listing({{"local", "filter.required"}}), false},
        {listing({{"local", "include.path"}}), true},
        {listing({{"local", "includeif.gitdir:/x/.path"}}), true},
        {listing({{"local", "extensions.partialclone"}}), true},
        {listing({{"local", "remote.origin.promisor"}}), true},
        {listing({{"local", "remote.origin.url"}}), false},
        // A listing cut short cannot be read: ask.
        {std::string("local\0filter.x.clean", 20), true},
        {std::string("local", 5), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(configListingStartsPrograms(c.listing), c.startsPrograms) << c.listing;
}

TEST(GitConfigProbe, AFolderOutsideAnyRepositoryOrMissingStartsNothing) {
    testkit::TempDir dir;
    EXPECT_FALSE(repositoryConfigStartsPrograms(dir.path()));
    EXPECT_FALSE(repositoryConfigStartsPrograms(dir / "missing"));
}

} // namespace
} // namespace kestrune
