#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrune {

// Detached git worktrees that let a forked session work on its own checkout of the repository.
namespace WorktreeHelper {

// `<workspace>/.kestrune-worktrees/<name>` for a workspace that is itself a repository root (holds
// ".git"), made with `git worktree add --detach <path> HEAD`, or reused when it exists already. The name
// has "/" and spaces turned into "-" and is cut to 40 characters. Every failure gives nullopt. Blocks
// while git runs; callers keep it off their interactive thread.
std::optional<std::filesystem::path> createWorktree(const std::filesystem::path& workspace,
                                                    std::string_view name);

// The folder name a worktree request uses, or nullopt when the name could leave the worktree folder.
std::optional<std::string> worktreeFolderName(std::string_view name);

} // namespace WorktreeHelper

} // namespace kestrune
