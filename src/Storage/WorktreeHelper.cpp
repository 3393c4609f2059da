#include "Storage/WorktreeHelper.hpp"

#include "Support/Process.hpp"
#include "Support/Text.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace kestrune::WorktreeHelper {

namespace {

constexpr const char* gitProgram = "/usr/bin/git";
constexpr std::size_t maximumNameCharacters = 40;
constexpr std::chrono::seconds gitTimeout{120};

// Runs git in `folder`; its standard output when it exits with status 0.
std::optional<std::string> runGit(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    ProcessRequest request;
    request.executable = gitProgram;
    request.arguments = std::move(arguments);
    request.workingDirectory = folder;
    request.timeout = gitTimeout;
    // No lazy fetch from a promisor remote the repository names.
    std::vector<std::string> environment{"GIT_NO_LAZY_FETCH=1"};
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    request.environment = std::move(environment);
    try {
        ProcessResult result = runProcess(request);
        if (result.exitCode != 0 || result.endedBySignal || result.timedOut)
            return std::nullopt;
        return std::move(result.standardOutput);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Settings that beat the repository's own for the checkout a new worktree makes: no hook (post-checkout),
// file-system monitor, transport or submodule, and every filter the repository's configuration defines
// emptied, so its attributes run no program. The user's and the system's filters (git-lfs) stay.
std::optional<std::vector<std::string>> hardenedSettings(const std::filesystem::path& workspace) {
    std::vector<std::string> settings{"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false",
                                      "-c", "protocol.allow=never",     "-c", "submodule.recurse=false"};
    auto listing =
        runGit(workspace, {"config", "--show-scope", "--name-only", "--null", "--get-regexp", "^filter\\."});
    // Nothing found exits with status 1: no filter at all.
    if (!listing)
        listing = std::string();
    // Pairs of scope and key, each ended by a zero byte.
    for (std::string_view rest = *listing; !rest.empty();) {
        const std::size_t scopeEnd = rest.find('\0');
        const std::size_t end = scopeEnd == std::string_view::npos ? scopeEnd : rest.find('\0', scopeEnd + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view scope = rest.substr(0, scopeEnd);
        const std::string_view key = rest.substr(scopeEnd + 1, end - scopeEnd - 1);
        rest.remove_prefix(end + 1);
        const std::size_t lastDot = key.rfind('.');
        if (scope == "system" || scope == "global" || lastDot == std::string_view::npos)
            continue;
        const std::string driver(key.substr(0, lastDot));
        for (const char* variable : {".smudge=", ".clean=", ".process="})
            settings.insert(settings.end(), {"-c", driver + variable});
        settings.insert(settings.end(), {"-c", driver + ".required=false"});
    }
    return settings;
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
    auto arguments = hardenedSettings(workspace);
    if (!arguments)
        return std::nullopt;
    arguments->insert(arguments->end(), {"worktree", "add", "--detach", worktree.string(), "HEAD"});
    if (!runGit(workspace, std::move(*arguments)))
        return std::nullopt;
    if (!std::filesystem::exists(worktree, error))
        return std::nullopt;
    return worktree;
}

} // namespace kestrune::WorktreeHelper
