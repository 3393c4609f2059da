#include "Model/Configuration/ZoriPaths.hpp"

#include "Support/Files.hpp"
#include "Support/Http.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace kestrune {

namespace ZoriPaths {

namespace {

// One folder name may not be longer than this on the file systems the agent home lives on.
constexpr std::size_t maximumNameBytes = 255;

// The punctuation that a URL path keeps as it is, beside letters, digits and "-._~".
constexpr std::string_view urlPathPunctuation = "!$&'()*+,/:;=@";

// Lower case, without leading zeros.
std::string hexadecimal(std::uint64_t value) {
    char digits[16];
    auto result = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    return std::string(digits, result.ptr);
}

// At most `bytes` bytes of UTF-8 text, never ending inside a character.
std::string utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return std::string(text);
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return std::string(text.substr(0, bytes));
}

// The readable name of a long path: its last two components, then the hash of the whole path.
std::string shortenedKey(const std::string& standardized) {
    std::vector<std::string_view> components = splitDroppingEmpty(standardized, '/');
    std::vector<std::string> pieces(components.size() > 2 ? components.end() - 2 : components.begin(),
                                    components.end());
    std::string suffix = "-" + hexadecimal(djb2Hash(standardized));
    // Two long components could together pass the file system's name limit, and then no session
    // of that folder could ever be saved; the readable part gives way, the hash stays whole.
    std::string readable = replacingAll(joined(pieces, "-"), " ", "-");
    return utf8Prefix(readable, maximumNameBytes - suffix.size()) + suffix;
}

} // namespace

std::filesystem::path home() {
    if (auto configured = environmentValue("ZORI_HOME"))
        return expandTilde(*configured);
    return userHomeDirectory() / ".zori";
}

std::filesystem::path appSupportDirectory() {
    // Relative values are invalid by the XDG rules and are ignored.
    std::filesystem::path dataHome = environmentValue("XDG_DATA_HOME").value_or("");
    if (dataHome.empty() || dataHome.is_relative())
        dataHome = userHomeDirectory() / ".local" / "share";
    return dataHome / "Kestrune";
}

std::filesystem::path fileInHome(std::string_view name) {
    return home() / std::string(name);
}

std::filesystem::path subdirectory(const std::filesystem::path& root, std::string_view name) {
    return root / std::string(name);
}

std::filesystem::path authFile() {
    return fileInHome("auth.json");
}
std::filesystem::path configFile() {
    return fileInHome("config.toml");
}
std::filesystem::path agentsFile() {
    return fileInHome("AGENTS.md");
}
std::filesystem::path pagerConfigFile() {
    return fileInHome("pager.toml");
}
std::filesystem::path trustedFoldersFile() {
    return fileInHome("trusted_folders.toml");
}
std::filesystem::path mcpCredentialsFile() {
    return fileInHome("mcp_credentials.json");
}
std::filesystem::path activeSessionsFile() {
    return fileInHome("active_sessions.json");
}

std::filesystem::path sessionsDirectory() {
    return subdirectory(home(), "sessions");
}
std::filesystem::path skillsDirectory() {
    return subdirectory(home(), "skills");
}
std::filesystem::path pluginsDirectory() {
    return subdirectory(home(), "plugins");
}
std::filesystem::path agentsDirectory() {
    return subdirectory(home(), "agents");
}
std::filesystem::path personasDirectory() {
    return subdirectory(home(), "personas");
}
std::filesystem::path hooksDirectory() {
    return subdirectory(home(), "hooks");
}
std::filesystem::path memoryDirectory() {
    return subdirectory(home(), "memory");
}
std::filesystem::path workflowsDirectory() {
    return subdirectory(home(), "workflows");
}
std::filesystem::path bundledDirectory() {
    return subdirectory(home(), "bundled");
}
std::filesystem::path installedPluginsDirectory() {
    return subdirectory(home(), "installed-plugins");
}
std::filesystem::path logsDirectory() {
    return subdirectory(home(), "logs");
}

std::filesystem::path projectSessionsDirectory(std::string_view cwd) {
    return subdirectory(sessionsDirectory(), projectKey(cwd));
}

std::filesystem::path sessionDirectory(std::string_view cwd, std::string_view sessionId) {
    if (!isUuid(sessionId))
        throw InvalidSessionIdError("Invalid session id \"" + std::string(sessionId) + "\": expected a UUID");
    return subdirectory(projectSessionsDirectory(cwd), lowercased(sessionId));
}

std::filesystem::path sessionCacheStoreURL() {
    return appSupportDirectory() / "SessionCache.store";
}
std::filesystem::path deletedSessionsDirectory() {
    return subdirectory(appSupportDirectory(), "DeletedSessions");
}

void ensureDirectories() {
    const std::filesystem::path folders[] = {
        home(),
        sessionsDirectory(),
        skillsDirectory(),
        pluginsDirectory(),
        agentsDirectory(),
        personasDirectory(),
        hooksDirectory(),
        memoryDirectory(),
        workflowsDirectory(),
        logsDirectory(),
        appSupportDirectory(),
        deletedSessionsDirectory(),
    };
    for (const auto& folder : folders) {
        std::error_code error;
        auto type = std::filesystem::symlink_status(folder, error).type();
        // A path that cannot even be looked at (no permission, a loop of links) is a failure,
        // not something that is already there.
        if (type == std::filesystem::file_type::none)
            throw std::filesystem::filesystem_error("cannot look at folder", folder, error);
        // Whatever is there already (a folder, a file, a dangling link) is left alone.
        if (type != std::filesystem::file_type::not_found)
            continue;
        std::filesystem::create_directories(folder);
    }
}

std::string projectKey(std::string_view path) {
    std::string standardized = standardizedPath(path);
    std::string key = replacingAll(percentEncode(standardized, urlPathPunctuation), "/", "%2F");
    // A relative "." or ".." would name the sessions folder itself or its parent.
    if (key == "." || key == "..")
        return replacingAll(key, ".", "%2E");
    if (key.size() <= maximumNameBytes)
        return key;
    return shortenedKey(standardized);
}

} // namespace ZoriPaths

std::uint64_t djb2Hash(std::string_view text) {
    std::uint64_t hash = 5381;
    for (unsigned char byte : text)
        hash = hash * 33 + byte;
    return hash;
}

} // namespace kestrune
