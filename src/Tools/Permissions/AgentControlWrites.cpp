#include "Tools/Permissions/AgentControlWrites.hpp"

#include "Inference/Demo/DemoShowcase.hpp"
#include "Support/LinkPath.hpp"
#include "Support/Text.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// What the home runs at the next login or shell: the shells' start-up files, the session's autostart
// entries, the user's services and their environment, and the desktop's launchers.
constexpr std::array<std::string_view, 28> loginRunPaths{
    ".bashrc",
    ".bash_profile",
    ".bash_login",
    ".bash_logout",
    ".profile",
    ".zshrc",
    ".zshenv",
    ".zprofile",
    ".zlogin",
    ".zlogout",
    ".kshrc",
    ".mkshrc",
    ".cshrc",
    ".tcshrc",
    ".login",
    ".logout",
    ".xprofile",
    ".xinitrc",
    ".xsession",
    ".xsessionrc",
    ".pam_environment",
    ".config/fish",
    ".config/autostart",
    ".config/systemd/user",
    ".local/share/systemd/user",
    ".config/environment.d",
    ".config/plasma-workspace",
    ".local/share/applications",
};

// The agent home's and the application-support folder's usual places, as the user's home names them.
constexpr std::array<std::string_view, 2> usualRoots{".zori", ".local/share/Kestrune"};

bool namesAlike(const fs::path& a, const fs::path& b) {
    return lowercased(a.string()) == lowercased(b.string());
}

// Whether `path` is `folder` or lies beneath it, part by part.
bool liesAtOrUnder(const fs::path& path, const fs::path& folder) {
    auto part = path.begin();
    for (const fs::path& wanted : folder) {
        if (wanted.empty())
            continue;
        while (part != path.end() && part->empty())
            ++part;
        if (part == path.end() || !namesAlike(*part, wanted))
            return false;
        ++part;
    }
    return true;
}

// Each path as given and with its links followed.
void addSpellings(std::vector<fs::path>& folders, const fs::path& folder) {
    folders.push_back(folder.lexically_normal());
    if (auto followed = pathWithLinksFollowed(folder))
        folders.push_back(*followed);
}

struct ControlFolders {
    std::vector<fs::path> controlled;
    std::vector<fs::path> excepted;
};

ControlFolders controlFolders(const ZoriPaths& paths, const fs::path& userHome) {
    ControlFolders folders;
    for (const fs::path& root : {paths.home(), paths.appSupportDirectory()})
        addSpellings(folders.controlled, root);
    for (std::string_view root : usualRoots)
        addSpellings(folders.controlled, userHome / root);
    for (std::string_view path : loginRunPaths)
        addSpellings(folders.controlled, userHome / path);
    for (const fs::path& support : {paths.appSupportDirectory(), userHome / ".local/share/Kestrune"})
        addSpellings(folders.excepted, support / DemoShowcase::workspaceFolderName);
    return folders;
}

} // namespace

bool writesAgentControl(const fs::path& path, const ZoriPaths& paths, const fs::path& userHome,
                        std::string_view sessionId) {
    std::vector<fs::path> spellings{path.lexically_normal()};
    if (auto followed = pathWithLinksFollowed(path))
        spellings.push_back(*followed);
    else
        return true;
    // The plan file is sessions/<project key>/<session id>/plan.md; the id is unique, so under any key
    // it is the session's own.
    std::vector<fs::path> sessionFolders;
    if (ZoriPaths::isValidSessionId(sessionId))
        addSpellings(sessionFolders, paths.sessionsDirectory());
    auto ownPlan = [&](const fs::path& spelling) {
        const fs::path folder = spelling.parent_path();
        return spelling.filename() == "plan.md" && folder.filename() == lowercased(sessionId) &&
               std::ranges::find(sessionFolders, folder.parent_path().parent_path()) != sessionFolders.end();
    };
    const ControlFolders folders = controlFolders(paths, userHome);
    return std::ranges::any_of(spellings, [&](const fs::path& spelling) {
        if (ownPlan(spelling))
            return false;
        auto within = [&](const fs::path& folder) { return liesAtOrUnder(spelling, folder); };
        return std::ranges::any_of(folders.controlled, within) &&
               !std::ranges::any_of(folders.excepted, within);
    });
}

bool callMayWriteAgentControl(const ToolDefinition& tool, std::string_view command,
                              std::string_view argumentsJSON, const fs::path& workspace,
                              const ZoriPaths& paths, const fs::path& userHome, std::string_view sessionId) {
    if (!command.empty()) {
        if (isSafeReadOnlyCommand(command))
            return false;
        const std::string lower = lowercased(command);
        auto names = [&](std::string_view fragment) {
            return lower.find(lowercased(fragment)) != std::string::npos;
        };
        return names(paths.home().string()) || names(paths.appSupportDirectory().string()) ||
               std::ranges::any_of(usualRoots, names) || std::ranges::any_of(loginRunPaths, names);
    }
    if (tool.kind != ToolKind::edit && tool.kind != ToolKind::write && tool.kind != ToolKind::delete_)
        return false;
    auto path = namedPath(argumentsJSON);
    return path && writesAgentControl(resolvePath(*path, workspace, userHome), paths, userHome, sessionId);
}

} // namespace kestrune
