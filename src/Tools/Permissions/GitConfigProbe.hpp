#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrune {

// Whether git status, diff or log run in `folder`, as hardenedReadOnlyCommand gives them, could start a
// program that its command-line settings cannot switch off, judged by asking git what it reads:
// - the repository's own configuration (includes followed): a filter, a lazy fetch from a promisor
//   remote, an include or an attributes file of its choosing (configListingPrograms);
// - a filter program from the user's or the system's configuration that the repository's attributes may
//   select: the user set it up for the paths they choose, not for those a repository chooses;
// - every repository reached through gitlinks, at any depth, whose own drivers a child git would run;
// - a work tree placed elsewhere: by the repository's own core.worktree, by a work tree that does not
//   hold the folder, or by git's folder variables in this process's environment, which the command
//   inherits. A bare repository has no work tree git can place: it asks, as above.
// Bounded: past a time budget or a count of nested repositories or attribute files, and whenever git
// cannot answer, the answer is yes. Outside any repository only the user's settings apply: no.
bool repositoryConfigStartsPrograms(const std::filesystem::path& folder);

// The folders a git command run in `folder` reads beneath, as git itself places them (core.worktree,
// core.bare, a .git file naming its git folder elsewhere, GIT_DIR and GIT_WORK_TREE in this process's
// environment, which the command inherits): its work tree when it has one, its git folder and the
// common one. Outside any repository, and for a folder that does not exist, the folder itself; nullopt
// when a repository is there but git cannot place it.
std::optional<std::vector<std::filesystem::path>> gitReadFolders(const std::filesystem::path& folder);

} // namespace kestrune
