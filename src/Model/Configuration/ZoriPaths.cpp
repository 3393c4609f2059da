#include "Model/Configuration/ZoriPaths.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace kestrune {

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

std::filesystem::path environmentHome() {
    if (auto configured = environmentValue("ZORI_HOME"))
        return expandTilde(*configured);
    return userHomeDirectory() / ".zori";
}

std::filesystem::path environmentAppSupportDirectory() {
    // Relative values are invalid by the XDG rules and are ignored.
    std::filesystem::path dataHome = environmentValue("XDG_DATA_HOME").value_or("");
    if (dataHome.empty() || dataHome.is_relative())
        dataHome = userHomeDirectory() / ".local" / "share";
    return dataHome / "Kestrune";
}

} // namespace

ZoriPaths ZoriPaths::fromEnvironment() {
    return ZoriPaths();
}

ZoriPaths::ZoriPaths(std::filesystem::path home, std::filesystem::path appSupportDirectory)
    : home_(std::move(home)), appSupport_(std::move(appSupportDirectory)) {}

std::filesystem::path ZoriPaths::home() const {
    return home_ ? *home_ : environmentHome();
}

std::filesystem::path ZoriPaths::appSupportDirectory() const {
    return appSupport_ ? *appSupport_ : environmentAppSupportDirectory();
}

std::filesystem::path ZoriPaths::fileInHome(std::string_view name) const {
    return home() / std::string(name);
}

std::filesystem::path ZoriPaths::subdirectory(const std::filesystem::path& root, std::string_view name) {
    return root / std::string(name);
}

std::filesystem::path ZoriPaths::authFile() const {
    return fileInHome("auth.json");
}
std::filesystem::path ZoriPaths::configFile() const {
    return fileInHome("config.toml");
}
std::filesystem::path ZoriPaths::agentsFile() const {
    return fileInHome("AGENTS.md");
}
std::filesystem::path ZoriPaths::pagerConfigFile() const {
    return fileInHome("pager.toml");
}
std::filesystem::path ZoriPaths::trustedFoldersFile() const {
    return fileInHome("trusted_folders.toml");
}
std::filesystem::path ZoriPaths::mcpCredentialsFile() const {
    return fileInHome("mcp_credentials.json");
}
std::filesystem::path ZoriPaths::activeSessionsFile() const {
    return fileInHome("active_sessions.json");
}

std::filesystem::path ZoriPaths::sessionsDirectory() const {
    return subdirectory(home(), "sessions");
}
std::filesystem::path ZoriPaths::skillsDirectory() const {
    return subdirectory(home(), "skills");
}
std::filesystem::path ZoriPaths::pluginsDirectory() const {
    return subdirectory(home(), "plugins");
}
std::filesystem::path ZoriPaths::agentsDirectory() const {
    return subdirectory(home(), "agents");
}
std::filesystem::path ZoriPaths::personasDirectory() const {
    return subdirectory(home(), "personas");
}
std::filesystem::path ZoriPaths::hooksDirectory() const {
    return subdirectory(home(), "hooks");
}
std::filesystem::path ZoriPaths::memoryDirectory() const {
    return subdirectory(home(), "memory");
}
std::filesystem::path ZoriPaths::workflowsDirectory() const {
    return subdirectory(home(), "workflows");
}
std::filesystem::path ZoriPaths::bundledDirectory() const {
    return subdirectory(home(), "bundled");
}
std::filesystem::path ZoriPaths::installedPluginsDirectory() const {
    return subdirectory(home(), "installed-plugins");
}
std::filesystem::path ZoriPaths::logsDirectory() const {
    return subdirectory(home(), "logs");
}
std::filesystem::path ZoriPaths::rulesSummaryCacheDirectory() const {
    return subdirectory(subdirectory(home(), "cache"), "rules-summaries");
}

std::filesystem::path ZoriPaths::wholeTextsDirectory() const {
    return subdirectory(subdirectory(home(), "cache"), "whole-texts");
}

std::filesystem::path ZoriPaths::projectSessionsDirectory(std::string_view cwd) const {
    return subdirectory(sessionsDirectory(), projectKey(cwd));
}

bool ZoriPaths::isValidSessionId(std::string_view sessionId) {
    if (sessionId.empty())
        return false;
    for (char c : sessionId) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

std::filesystem::path ZoriPaths::sessionDirectory(std::string_view cwd, std::string_view sessionId) const {
    if (!isValidSessionId(sessionId))
        throw InvalidSessionIdError("Invalid session id \"" + std::string(sessionId) +
                                    "\": expected lower-case letters, digits and \"-\"");
    return subdirectory(projectSessionsDirectory(cwd), lowercased(sessionId));
}

std::filesystem::path ZoriPaths::sessionCacheStoreURL() const {
    return appSupportDirectory() / "SessionCache.store";
}
std::filesystem::path ZoriPaths::deletedSessionsDirectory() const {
    return subdirectory(appSupportDirectory(), "DeletedSessions");
}
std::filesystem::path ZoriPaths::workspaceWritesDirectory() const {
    return subdirectory(appSupportDirectory(), "WorkspaceWrites");
}

void ZoriPaths::ensureDirectories() const {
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

std::string ZoriPaths::projectKey(std::string_view path) {
    std::string standardized = standardizedPath(path);
    std::string key = replacingAll(percentEncode(standardized, urlPathPunctuation), "/", "%2F");
    // A relative "." or ".." would name the sessions folder itself or its parent.
    if (key == "." || key == "..")
        return replacingAll(key, ".", "%2E");
    if (key.size() <= maximumNameBytes)
        return key;
    return shortenedKey(standardized);
}

std::uint64_t djb2Hash(std::string_view text) {
    std::uint64_t hash = 5381;
    for (unsigned char byte : text)
        hash = hash * 33 + byte;
    return hash;
}

} // namespace kestrune
