/*
 * Judges whether a tool call may change what git runs or takes as settings. A call with command
 * text is judged by that text; one without is judged by the path in its arguments, made absolute
 * and handed to the path check. That check compares each spelling of the path with fixed names
 * first, then with the folders git reports for the workspace. Nothing is kept between calls, so
 * each path check may start git again.
 */
#include "Tools/Permissions/GitControlWrites.hpp"

#include "Support/LinkPath.hpp"
#include "Support/Text.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/Permissions/GitConfigProbe.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <algorithm>
#include <array>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> controlNames{".gitattributes", ".gitmodules", ".gitconfig"};

// Text in a command that names a file git reads as configuration or runs.
constexpr std::array<std::string_view, 6> controlFragments{".git/",     ".gitattributes", ".gitmodules",
                                                           "gitconfig", ".config/git",    "core.hookspath"};

// git config's options that write.
constexpr std::array<std::string_view, 9> configWrites{
    "--add",  "--unset", "--unset-all", "--replace-all", "--rename-section", "--remove-section",
    "--edit", "-e",      "--file"};

// Purely lexical, so both paths must be absolute and normalized alike. The folder itself gives "."
// and counts as inside; an outside path starts with "..".
bool liesInFolder(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool namesControl(const fs::path& path, const fs::path& userHome) {
    // Whole parts are compared, so ".github" or "project.git" does not match.
    for (const fs::path& part : path) {
        if (part == ".git")
            return true;
    }
    const std::string name = path.filename().string();
    if (std::ranges::find(controlNames, name) != controlNames.end())
        return true;
    return liesInFolder(path, userHome / ".config" / "git") || path == "/etc/gitconfig";
}

// Whether some word runs git config with a value to set, or with an option that writes.
bool setsGitConfig(std::string_view command) {
    const std::vector<std::string_view> words = splitDroppingEmpty(command, ' ');
    for (std::size_t at = 0; at + 1 < words.size(); ++at) {
        // The slash keeps a word such as "legit" from matching, while "/usr/bin/git" does.
        if (words[at] != "git" && !words[at].ends_with("/git"))
            continue;
        // Looked for anywhere after git, since global options may stand in between, as in "git -C
        // dir config".
        auto config = std::find(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end(), "config");
        if (config == words.end())
            continue;
        std::size_t operands = 0;
        for (auto word = config + 1; word != words.end(); ++word) {
            if (std::ranges::find(configWrites, *word) != configWrites.end())
                return true;
            if (!word->starts_with('-'))
                ++operands;
        }
        // "git config user.name" has one operand and reads; "git config user.name ann" has two and
        // sets.
        if (operands >= 2)
            return true;
    }
    return false;
}

} // namespace

bool writesGitControl(const fs::path& path, const fs::path& workspace, const fs::path& userHome) {
    std::vector<fs::path> spellings{path.lexically_normal()};
    // A path whose links cannot be followed is judged as written only.
    if (auto followed = pathWithLinksFollowed(path))
        spellings.push_back(*followed);
    auto gitFolders = gitReadFolders(workspace);
    for (const fs::path& spelling : spellings) {
        if (namesControl(spelling, userHome))
            return true;
        // Inside a repository the first two are its git folders; the work tree that may follow is the
        // workspace's own files.
        if (!gitFolders || gitFolders->size() < 2)
            continue;
        // The two differ in a linked work tree, which has its own git folder beside the common
        // one.
        for (std::size_t at = 0; at < 2; ++at) {
            if (liesInFolder(spelling, (*gitFolders)[at]) || spelling == (*gitFolders)[at])
                return true;
        }
    }
    return false;
}

bool callMayWriteGitControl(const ToolDefinition& tool, std::string_view command,
                            std::string_view argumentsJSON, const fs::path& workspace,
                            const fs::path& userHome) {
    if (!command.empty()) {
        // Must come before the text search, or a read-only command would be reported for merely
        // naming a control file.
        if (isSafeReadOnlyCommand(command))
            return false;
        // The fragments are in lowercase and git ignores case in names such as core.hooksPath, so
        // the command is lowered before both tests.
        const std::string lower = lowercased(command);
        return setsGitConfig(lower) || std::ranges::any_of(controlFragments, [&](std::string_view fragment) {
                   return lower.find(fragment) != std::string::npos;
               });
    }
    if (tool.kind != ToolKind::edit && tool.kind != ToolKind::write && tool.kind != ToolKind::delete_)
        return false;
    auto path = namedPath(argumentsJSON);
    // Resolved first because the folder comparisons need an absolute path; a call that names no
    // path gives false.
    return path && writesGitControl(resolvePath(*path, workspace, userHome), workspace, userHome);
}

} // namespace kestrune
