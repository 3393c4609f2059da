#include "Storage/WorktreeHelper.hpp"

#include "Support/Text.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace kestrune::WorktreeHelper {

namespace {

constexpr const char* gitProgram = "/usr/bin/git";
constexpr std::size_t maximumNameCharacters = 40;

// Runs git in `folder` with its output discarded; true when it exits with status 0.
bool runGit(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = gitProgram;
    argv.push_back(program.data());
    std::vector<std::string> owned = arguments;
    for (auto& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    int spawned = posix_spawn(&child, gitProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::optional<std::string> worktreeFolderName(std::string_view name) {
    std::string cleaned = replacingAll(replacingAll(name, "/", "-"), " ", "-");
    cleaned = graphemePrefix(cleaned, maximumNameCharacters);
    // "." or ".." would put the worktree on the worktree folder or the workspace itself.
    if (cleaned.empty() || cleaned == "." || cleaned == "..")
        return std::nullopt;
    return cleaned;
}

std::optional<std::filesystem::path> createWorktree(const std::filesystem::path& givenWorkspace,
                                                    std::string_view name) {
    std::error_code error;
    // git runs inside the workspace, so a relative path handed to it would be taken from there.
    std::filesystem::path workspace = std::filesystem::absolute(givenWorkspace, error);
    if (error)
        return std::nullopt;
    if (!std::filesystem::exists(workspace / ".git", error))
        return std::nullopt;
    auto folderName = worktreeFolderName(name);
    if (!folderName)
        return std::nullopt;
    std::filesystem::path container = workspace / ".kestrune-worktrees";
    std::filesystem::path worktree = container / *folderName;

    std::filesystem::create_directories(container, error);
    if (error)
        return std::nullopt;
    if (std::filesystem::exists(worktree, error))
        return worktree;
    if (!runGit(workspace, {"worktree", "add", "--detach", worktree.string(), "HEAD"}))
        return std::nullopt;
    if (!std::filesystem::exists(worktree, error))
        return std::nullopt;
    return worktree;
}

} // namespace kestrune::WorktreeHelper
