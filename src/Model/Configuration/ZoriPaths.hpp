#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// A session id that cannot name a session folder (it is not a UUID). Refused rather than
// joined to a path, so an id such as "../x" can never reach outside the sessions folder.
struct InvalidSessionIdError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Every durable location of the system. Nothing here holds state: each call reads the
// environment afresh, so a change of ZORI_HOME takes effect on the next call. Nothing touches
// the disk except ensureDirectories().
namespace ZoriPaths {

// ZORI_HOME (a leading "~" expanded) when set and not empty; else ~/.zori.
std::filesystem::path home();
// $XDG_DATA_HOME/Kestrune, else ~/.local/share/Kestrune.
std::filesystem::path appSupportDirectory();

std::filesystem::path fileInHome(std::string_view name);
std::filesystem::path subdirectory(const std::filesystem::path& root, std::string_view name);

std::filesystem::path authFile();
std::filesystem::path configFile();
std::filesystem::path agentsFile();
std::filesystem::path pagerConfigFile();
std::filesystem::path trustedFoldersFile();
std::filesystem::path mcpCredentialsFile();
std::filesystem::path activeSessionsFile();

std::filesystem::path sessionsDirectory();
std::filesystem::path skillsDirectory();
std::filesystem::path pluginsDirectory();
std::filesystem::path agentsDirectory();
std::filesystem::path personasDirectory();
std::filesystem::path hooksDirectory();
std::filesystem::path memoryDirectory();
std::filesystem::path workflowsDirectory();
std::filesystem::path bundledDirectory();
std::filesystem::path installedPluginsDirectory();
std::filesystem::path logsDirectory();

// sessions/<project key of cwd>
std::filesystem::path projectSessionsDirectory(std::string_view cwd);
// sessions/<project key of cwd>/<session id in lower case>. Throws InvalidSessionIdError unless
// the id is a UUID.
std::filesystem::path sessionDirectory(std::string_view cwd, std::string_view sessionId);

std::filesystem::path sessionCacheStoreURL();
std::filesystem::path deletedSessionsDirectory();

// Creates the missing folders of the layout (home, its sessions, skills, plugins, agents,
// personas, hooks, memory, workflows and logs folders, the application-support folder and its
// DeletedSessions folder). Anything already at a path, even a file, is left as it is. Throws
// std::filesystem::filesystem_error at the first folder it cannot create.
void ensureDirectories();

// The folder name under "sessions" that groups a working folder's sessions: the standardised
// path percent-encoded with every "/" as "%2F"; from 256 bytes on, the last two components
// joined by "-" with a hash of the path appended. Never contains "/", and is never "." or
// "..", so it always names a folder inside "sessions".
std::string projectKey(std::string_view path);

} // namespace ZoriPaths

// 64-bit djb2 over the UTF-8 bytes (seed 5381, h * 33 + byte, wrapping).
std::uint64_t djb2Hash(std::string_view text);

} // namespace kestrune
