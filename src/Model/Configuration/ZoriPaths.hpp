#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// A session id that cannot name a session folder. Refused rather than joined to a path, so an id
// such as "../x" can never reach outside the sessions folder.
struct InvalidSessionIdError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Every durable location of the system, under two roots: the agent home and the
// application-support folder. A value handed to each service at construction. Made from the
// environment, it looks the roots up afresh at every call, so a change of ZORI_HOME takes
// effect on the next call; made from two folders, it always names those (a test's temporary
// home, or a second agent home in the same process). Nothing here touches the disk except
// ensureDirectories().
class ZoriPaths {
  public:
    // ZORI_HOME (a leading "~" expanded) when set and not empty, else ~/.zori; and
    // $XDG_DATA_HOME/Kestrune, else ~/.local/share/Kestrune. Both read at every call.
    static ZoriPaths fromEnvironment();
    ZoriPaths(std::filesystem::path home, std::filesystem::path appSupportDirectory);

    std::filesystem::path home() const;
    std::filesystem::path appSupportDirectory() const;

    std::filesystem::path fileInHome(std::string_view name) const;
    static std::filesystem::path subdirectory(const std::filesystem::path& root, std::string_view name);

    std::filesystem::path authFile() const;
    std::filesystem::path configFile() const;
    std::filesystem::path agentsFile() const;
    std::filesystem::path pagerConfigFile() const;
    std::filesystem::path trustedFoldersFile() const;
    std::filesystem::path mcpCredentialsFile() const;
    std::filesystem::path activeSessionsFile() const;

    std::filesystem::path sessionsDirectory() const;
    std::filesystem::path skillsDirectory() const;
    std::filesystem::path pluginsDirectory() const;
    std::filesystem::path agentsDirectory() const;
    std::filesystem::path personasDirectory() const;
    std::filesystem::path hooksDirectory() const;
    std::filesystem::path memoryDirectory() const;
    std::filesystem::path workflowsDirectory() const;
    std::filesystem::path bundledDirectory() const;
    std::filesystem::path installedPluginsDirectory() const;
    std::filesystem::path logsDirectory() const;
    // cache/rules-summaries: one summary of the rules files per hash of their paths and texts.
    std::filesystem::path rulesSummaryCacheDirectory() const;
    // cache/whole-texts: a card's whole text, written for the user to open when the window shows only
    // its start.
    std::filesystem::path wholeTextsDirectory() const;

    // sessions/<project key of cwd>
    std::filesystem::path projectSessionsDirectory(std::string_view cwd) const;
    // sessions/<project key of cwd>/<session id in lower case>. Throws InvalidSessionIdError
    // unless isValidSessionId(sessionId).
    std::filesystem::path sessionDirectory(std::string_view cwd, std::string_view sessionId) const;

    std::filesystem::path sessionCacheStoreURL() const;
    std::filesystem::path deletedSessionsDirectory() const;
    // Records of temporary files a write into a workspace may leave (WorkspaceWriter).
    std::filesystem::path workspaceWritesDirectory() const;

    // Creates the missing folders of the layout (home, its sessions, skills, plugins, agents,
    // personas, hooks, memory, workflows and logs folders, the application-support folder and
    // its DeletedSessions folder). Anything already at a path, even a file, is left as it is.
    // Throws std::filesystem::filesystem_error at the first folder it cannot create.
    void ensureDirectories() const;

    // The folder name under "sessions" that groups a working folder's sessions: the
    // standardised path percent-encoded with every "/" as "%2F"; from 256 bytes on, the last
    // two components joined by "-" with a hash of the path appended. Never contains "/", and is
    // never "." or "..", so it always names a folder inside "sessions".
    static std::string projectKey(std::string_view path);

    // Whether an id, once lower-cased, can name a session folder: not empty and made only of
    // lower-case letters, digits and "-". Covers UUIDs and the demo sessions' fixed ids, and can
    // never be "." or ".." or hold a "/".
    static bool isValidSessionId(std::string_view sessionId);

  private:
    ZoriPaths() = default;

    // Unset for the environment's roots.
    std::optional<std::filesystem::path> home_;
    std::optional<std::filesystem::path> appSupport_;
};

// 64-bit djb2 over the UTF-8 bytes (seed 5381, h * 33 + byte, wrapping).
std::uint64_t djb2Hash(std::string_view text);

} // namespace kestrune
