#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/ToolDefinition.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrune {

// Why a write is asked about every time, for its question to say in a few words.
enum class ControlWrite {
    // The agent home, the application-support folder, this program's settings.
    agentControl,
    // A shell's start-up files, what they source or run, the login's environment, the user's services.
    nextShell,
    // What the graphical session, its window manager and the desktop start.
    desktop,
    // Any other hidden entry of the home, or a folder XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME or
    // XDG_CACHE_HOME names: the user's own settings of every program.
    homeSettings,
    // A folder of the PATH the commands run with: a program there runs wherever its name is typed.
    searchPath,
    // A ".pth" file, sitecustomize.py or usercustomize.py: Python runs it as it starts.
    pythonStartup,
    // An agent instruction file read for a folder other than this session's workspace.
    instructions,
    // A command whose words could name any of these ("$", a back quote).
    unknown,
};

// The few words the question says why with, e.g. "Runs at your next login or shell".
std::string_view controlWriteReason(ControlWrite write);

// Whether writing `path` (absolute) could change what this program obeys, what runs at the user's next
// login or shell, or the user's own settings: anything in the agent home (its grants, configuration,
// credentials, hooks, skills, plugins, workflows, instructions, sessions), the application-support folder
// (but its demo workspace) or this program's settings folder ($XDG_CONFIG_HOME/Kestrune); every shell's
// family of start-up files (~/.bash*, ~/.zsh*, ~/.profile, ~/.cshrc and their kin, fish's and other
// shells' folders) and every file or program those start-up files source, "." or eval, wherever it lives
// (startupSourcedPaths); what the graphical session and its window manager start (~/.xinitrc,
// ~/.config/autostart, ~/.config/openbox, ~/.config/i3, ~/.config/sway…); the user's systemd units and
// environment, ~/.local/share/applications; and whatever else lies under a hidden entry of the home,
// whatever the workspace, and the folders the XDG variables name (set in this process or by the start-up
// files); the places a start-up file's unreadable line names (StartupScanner::unread); every folder of
// the PATH the commands run with (ShellEnvironment, and the start-up files' own), whether or not it
// exists yet; every ".pth" file, sitecustomize.py and usercustomize.py; and every agent instruction file
// (AGENTS.md and its kin) but the one in `workspace` itself, where that lies below the home: the engine
// reads one in any folder for the sessions in and beneath it. Each root also at its usual place, for when
// ZORI_HOME, XDG_DATA_HOME or XDG_CONFIG_HOME names another. A control place reached by a link (a stow
// link ~/.zshrc -> dotfiles/zsh/zshrc; links at the first two levels of the home's hidden entries and of
// the XDG folders are looked at) is one where the link leads too. Judged on the path as written and with
// its links followed, names compared without regard to ASCII case. The plan file of the session
// `sessionId` (none when empty), which plan mode has it write, is no control file.
bool writesAgentControl(const std::filesystem::path& path, const ZoriPaths& paths,
                        const std::filesystem::path& userHome, std::string_view sessionId = {},
                        const std::filesystem::path& workspace = {});

// Whether a call may write such a file, and why: a file tool's named path (writesAgentControl), or a
// shell command other than a read-only one (isSafeReadOnlyCommand) run in `workspace` whose words, read
// as the shell reads them (ShellWords: quotes and escapes removed, "~" and braces expanded, globs
// matched), may name such a file or a folder that holds one, in any folder a "cd" on the line may have
// moved to; or whose text names one literally (code of another language; any "~/." or the home's own
// hidden entries). A "$" or a back quote can spell anything: unknown. Such a call is asked about every
// time, in every mode and whatever was granted, as a write of git's control files is (GitControlWrites).
std::optional<ControlWrite>
callMayWriteAgentControl(const ToolDefinition& tool, std::string_view command, std::string_view argumentsJSON,
                         const std::filesystem::path& workspace, const ZoriPaths& paths,
                         const std::filesystem::path& userHome, std::string_view sessionId = {});

} // namespace kestrune
