#include "Tools/Permissions/GitConfigProbe.hpp"

#include "Support/Process.hpp"
#include "Tools/Permissions/GitListings.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrune {

namespace {

namespace fs = std::filesystem;

constexpr const char* gitProgram = "/usr/bin/git";
// The whole probe, every git it runs included: what cannot be judged in this time asks.
constexpr std::chrono::seconds probeBudget{10};
// Repositories reached through gitlinks judged at most; a workspace with more asks.
constexpr std::size_t nestedRepositoryCap = 16;
// Attribute files read at most, and bytes of each; beyond either the command asks.
constexpr std::size_t attributeFileCap = 256;
constexpr std::size_t attributeFileBytes = 1 << 20;
// Output kept of one git listing; a longer one cannot be judged.
constexpr std::size_t listingBytes = 64 << 20;

class GitRunner {
  public:
    // Standard output of git run in `folder`, or nullopt when it fails, times out or is cut short.
    std::optional<std::string> run(const fs::path& folder, std::vector<std::string> arguments) const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                          std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return std::nullopt;
        ProcessRequest request;
        request.executable = gitProgram;
        // The probe's own git starts nothing either: no monitor, hook or lazy fetch, no index written.
        request.arguments = {"--no-optional-locks",      "-c", "core.fsmonitor=false", "-c",
                             "core.hooksPath=/dev/null", "-c", "protocol.allow=never"};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        request.workingDirectory = folder;
        request.timeout = left;
        request.outputLimit = listingBytes;
        try {
            ProcessResult result = runProcess(request);
            if (result.exitCode != 0 || result.endedBySignal || result.timedOut || result.outputTruncated)
                return std::nullopt;
            return std::move(result.standardOutput);
        } catch (const std::system_error&) {
            return std::nullopt;
        }
    }

  private:
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + probeBudget;
};

std::optional<ConfigPrograms> configPrograms(const GitRunner& git, const fs::path& folder,
                                             RepositoryDepth depth) {
    auto listing = git.run(folder, {"config", "--list", "--show-scope", "--name-only", "--null"});
    if (!listing)
        return std::nullopt;
    return configListingPrograms(*listing, depth);
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> found;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        found.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return found;
}

// Whether an attributes file may select one of `filters`. A file the index lists but the work tree lacks
// (deleted, or out of a sparse checkout) is read by git from the index: it may.
bool selectsFilter(const fs::path& file, const std::vector<std::string>& filters, bool listedInIndex) {
    std::error_code error;
    if (!fs::exists(file, error))
        return listedInIndex;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return true;
    std::string text;
    text.resize(attributeFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Longer than git would sensibly read, or naming one of the filters (directly or in a macro).
    if (text.size() > attributeFileBytes)
        return true;
    for (const auto& filter : filters) {
        if (text.find("filter=" + filter) != std::string::npos)
            return true;
    }
    return false;
}

// Whether the repository's own attribute files (in its work tree, tracked or not, and info/attributes)
// may select one of the user's filters. Only the user's own attributes file choosing it is consent.
bool repositoryMaySelectFilter(const GitRunner& git, const fs::path& top, const fs::path& commonDir,
                               const std::vector<std::string>& filters) {
    auto listed = git.run(
        top, {"ls-files", "-z", "--cached", "--others", "--full-name", "--", ":(top,glob)**/.gitattributes"});
    if (!listed)
        return true;
    if (selectsFilter(commonDir / "info" / "attributes", filters, false))
        return true;
    std::size_t count = 0;
    for (std::string_view rest = *listed; !rest.empty();) {
        std::size_t end = rest.find('\0');
        if (++count > attributeFileCap ||
            selectsFilter(top / fs::path(std::string(rest.substr(0, end))), filters, true))
            return true;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return false;
}

// The repositories the workspace's repository reaches through gitlinks, at any depth: any of them whose
// own configuration names a program, or more of them than the cap, asks.
bool nestedRepositoriesStartPrograms(const GitRunner& git, const fs::path& top) {
    std::deque<fs::path> toVisit{top};
    std::size_t judged = 0;
    while (!toVisit.empty()) {
        fs::path repository = toVisit.front();
        toVisit.pop_front();
        auto stages = git.run(repository, {"ls-files", "--stage", "-z"});
        auto links = stages ? gitlinkPaths(*stages) : std::nullopt;
        if (!links)
            return true;
        for (const auto& link : *links) {
            fs::path nested = repository / fs::path(link);
            std::error_code error;
            // A gitlink without a repository there (not checked out) has nothing git could enter.
            if (!fs::exists(fs::symlink_status(nested / ".git", error)))
                continue;
            if (++judged > nestedRepositoryCap)
                return true;
            auto programs = configPrograms(git, nested, RepositoryDepth::nested);
            if (!programs || programs->fromRepository)
                return true;
            toVisit.push_back(nested);
        }
    }
    return false;
}

// Variables that place git's folders, files or configuration apart from the folder a command runs in.
constexpr std::array<const char*, 9> placingVariables{
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_COMMON_DIR",
    "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG",     "GIT_CONFIG_COUNT",     "GIT_NAMESPACE"};

bool environmentPlacesGit() {
    for (const char* name : placingVariables) {
        if (std::getenv(name) != nullptr)
            return true;
    }
    return false;
}

bool holds(const fs::path& folder, const fs::path& inner) {
    const fs::path relative = inner.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// Whether a `.git` stands in the folder or any folder above it.
bool insideRepository(const fs::path& folder) {
    std::error_code ignored;
    for (fs::path at = folder;; at = at.parent_path()) {
        if (fs::exists(fs::symlink_status(at / ".git", ignored)))
            return true;
        if (at == at.parent_path())
            return false;
    }
}

} // namespace

std::optional<std::vector<fs::path>> gitReadFolders(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return std::vector<fs::path>{folder};
    GitRunner git;
    auto folders = git.run(folder, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"});
    if (!folders) {
        if (environmentPlacesGit() || insideRepository(folder))
            return std::nullopt;
        return std::vector<fs::path>{folder};
    }
    std::vector<fs::path> found;
    for (const auto& line : lines(*folders))
        found.emplace_back(line);
    if (found.size() != 2)
        return std::nullopt;
    // A bare repository, or a folder inside the git folder, has no work tree to read.
    if (auto top = git.run(folder, {"rev-parse", "--path-format=absolute", "--show-toplevel"})) {
        auto tops = lines(*top);
        if (tops.size() != 1)
            return std::nullopt;
        found.emplace_back(tops.front());
    }
    return found;
}

bool repositoryConfigStartsPrograms(const fs::path& folder) {
    // No folder, no repository: the command fails there before git reads anything.
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    if (environmentPlacesGit())
        return true;
    GitRunner git;
    auto programs = configPrograms(git, folder, RepositoryDepth::workspace);
    if (!programs || programs->fromRepository || programs->movesWorkTree)
        return true;
    auto places =
        git.run(folder, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-common-dir"});
    if (!places) {
        // Outside any repository only the user's and the system's settings apply. A repository git
        // cannot place (a bare one, or the folder is inside .git) asks.
        return programs->hasRepositoryScope;
    }
    auto paths = lines(*places);
    if (paths.size() != 2)
        return true;
    fs::path top = paths[0];
    if (!holds(top, fs::weakly_canonical(folder, error)))
        return true;
    if (!programs->userFilters.empty() &&
        repositoryMaySelectFilter(git, top, paths[1], programs->userFilters))
        return true;
    return nestedRepositoriesStartPrograms(git, top);
}

} // namespace kestrune
