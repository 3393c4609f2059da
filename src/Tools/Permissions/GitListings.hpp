#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Where a repository stands for a git command run in the workspace: the workspace's own, or one it
// reaches through a gitlink (a submodule, a nested repository), whose child git takes none of the
// command-line options that switch drivers off.
enum class RepositoryDepth { workspace, nested };

// What a `git config --list --show-scope --name-only --null` listing sets that can start a program.
struct ConfigPrograms {
    // The repository's own files set one that command-line settings cannot switch off: a clean, smudge
    // or process filter, a lazy fetch from a promisor remote (marked by extensions.partialClone,
    // remote.<name>.promisor or remote.<name>.partialclonefilter), an include (which can bring either
    // from anywhere) or an attributes file of its choosing; in a nested repository also a diff driver's
    // command or text conversion and diff.external. A listing that cannot be read counts as one.
    bool fromRepository = false;
    // The filters with a program that the user's or the system's files define, by name: each runs for
    // the paths whose attributes select it.
    std::vector<std::string> userFilters;
    // The workspace repository's own files set core.worktree: git then reads a tree other than the one
    // around the folder (a submodule's git folder sets its own, which counts in a nested one only).
    bool movesWorkTree = false;
    // Some key comes from the repository's own files (local or worktree scope).
    bool hasRepositoryScope = false;
};
ConfigPrograms configListingPrograms(std::string_view listing, RepositoryDepth depth);

// The paths of the gitlinks (mode 160000) in `git ls-files --stage -z` output; nullopt when it cannot be
// read.
std::optional<std::vector<std::string>> gitlinkPaths(std::string_view stageListing);

} // namespace kestrune
