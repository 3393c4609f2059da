#include "Tools/Permissions/CredentialPaths.hpp"

#include "Inference/Demo/DemoShowcase.hpp"
#include "Support/LinkPath.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The agent home's files that hold secrets: the browser sessions' tokens, the MCP servers' credentials,
// and the configuration, whose MCP server entries carry their environment (tokens among it).
constexpr std::array<std::string_view, 3> agentHomeSecrets{"auth.json", "mcp_credentials.json",
                                                           "config.toml"};

// What the agent home keeps of sessions: every session's folder (its history, earlier conversations,
// rewind snapshots), the logs, and the cards' whole texts.
constexpr std::array<std::string_view, 3> agentHomeRecords{"sessions", "logs", "cache/whole-texts"};

// What a session's own folder holds for its work rather than as its record: the plan it is told to write,
// the pictures attached to its prompts and the media its tools made.
constexpr std::array<std::string_view, 4> sessionWorkingFiles{"plan.md", "attachments", "images", "videos"};

// The credential stores of the user's home, a folder standing for everything in it.
constexpr std::array<std::string_view, 52> userHomeSecrets{
    ".ssh",
    ".netrc",
    ".git-credentials",
    ".config/git/credentials",
    ".aws",
    ".azure",
    ".config/gcloud",
    ".gnupg",
    ".password-store",
    ".local/share/keyrings",
    ".pki",
    ".docker/config.json",
    ".kube",
    ".pgpass",
    ".my.cnf",
    ".npmrc",
    ".yarnrc.yml",
    ".pypirc",
    ".cargo/credentials",
    ".cargo/credentials.toml",
    ".gem/credentials",
    ".config/gh/hosts.yml",
    ".config/hub",
    ".config/rclone/rclone.conf",
    ".s3cfg",
    ".boto",
    ".vault-token",
    ".terraform.d/credentials.tfrc.json",
    ".mozilla",
    ".config/google-chrome",
    ".config/chromium",
    ".config/BraveSoftware",
    ".config/containers/auth.json",
    ".config/sops",
    ".config/doctl",
    ".config/gh",
    ".config/Bitwarden",
    ".m2/settings.xml",
    ".gradle/gradle.properties",
    ".oci",
    ".env",
    ".envrc",
    ".local/share/kwalletd",
    ".bash_history",
    ".zsh_history",
    ".histfile",
    ".sh_history",
    ".python_history",
    ".psql_history",
    ".mysql_history",
    ".node_repl_history",
    ".local/share/fish/fish_history",
};

// Words that name a secret when a file or folder's name is made of them.
constexpr std::array<std::string_view, 27> secretWords{
    "credential", "credentials", "creds",     "cred",       "token",     "tokens",    "secret",
    "secrets",    "password",    "passwords", "passphrase", "htpasswd",  "keyring",   "keyrings",
    "keychain",   "keychains",   "key",       "keys",       "apikey",    "privkey",   "auth",
    "wallet",     "wallets",     "kwalletd",  "bitwarden",  "1password", "keepassxc",
};

// Endings of private keys, certificates with their keys, and password databases.
constexpr std::array<std::string_view, 11> secretEndings{".pem",      ".key",  ".p12", ".pfx", ".ppk", ".jks",
                                                         ".keystore", ".kdbx", ".kdb", ".gpg", ".age"};

// Every process's environment and memory, by any process id or "self" (a thread's too).
constexpr std::array<std::string_view, 4> processSecrets{
    "/proc/*/environ",
    "/proc/*/mem",
    "/proc/*/task/*/environ",
    "/proc/*/task/*/mem",
};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the parts `path` and `store` agree over their common length, and the path is long enough for
// the extent: at least the store's length for a path read, any length for a tree read.
template <typename PartMatches>
bool overlaps(const std::vector<std::string>& path, const std::vector<std::string>& store, ReadExtent extent,
              PartMatches partMatches) {
    if (path.size() < store.size() && extent == ReadExtent::path)
        return false;
    const std::size_t common = std::min(path.size(), store.size());
    for (std::size_t at = 0; at < common; ++at) {
        if (store[at] != "*" && !partMatches(path[at], store[at]))
            return false;
    }
    return true;
}

// Both spellings of a folder: as given and with its links followed.
void addFolder(std::vector<std::vector<std::string>>& folders, const fs::path& folder) {
    folders.push_back(pathParts(folder.lexically_normal()));
    if (auto followed = pathWithLinksFollowed(folder))
        folders.push_back(pathParts(*followed));
}

// Whether `path` is one of `folders` or lies beneath one, each part compared by `partMatches`.
template <typename PartMatches>
bool liesIn(const std::vector<std::string>& path, const std::vector<std::vector<std::string>>& folders,
            PartMatches partMatches) {
    return std::ranges::any_of(folders, [&](const std::vector<std::string>& folder) {
        return path.size() >= folder.size() &&
               std::equal(folder.begin(), folder.end(), path.begin(), partMatches);
    });
}

bool liesIn(const std::vector<std::string>& path, const std::vector<std::vector<std::string>>& folders) {
    return liesIn(path, folders, [](const auto& a, const auto& b) { return sameName(a, b); });
}

// An exception to the records is one exact name: on a case-sensitive folder "PLAN.md" is another file.
// "*" stands for any one part.
bool liesExactlyIn(const std::vector<std::string>& path,
                   const std::vector<std::vector<std::string>>& folders) {
    return liesIn(path, folders, [](const std::string& folder, const std::string& part) {
        return folder == "*" || folder == part;
    });
}

std::string lowered(std::string_view text) {
    std::string lower;
    for (char c : text)
        lower += lowerAscii(c);
    return lower;
}

} // namespace

bool isSecretShaped(std::string_view name) {
    const std::string lower = lowered(name);
    auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (contains("history") || (lower.starts_with('.') && (contains("hist") || contains("hst"))))
        return true;
    if (lower.starts_with(".env") || lower.ends_with(".env"))
        return true;
    if (lower.starts_with("id_") && !lower.ends_with(".pub"))
        return true;
    if (std::ranges::any_of(secretEndings, [&](std::string_view ending) { return lower.ends_with(ending); }))
        return true;
    std::string word;
    for (std::size_t at = 0; at <= lower.size(); ++at) {
        const char c = at < lower.size() ? lower[at] : '.';
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
            continue;
        }
        if (std::ranges::find(secretWords, word) != secretWords.end())
            return true;
        word.clear();
    }
    return false;
}

CredentialPaths::CredentialPaths(const fs::path& userHome, const ZoriPaths& records,
                                 const std::optional<fs::path>& workspace, std::string_view sessionId)
    : workspaceKnown_(workspace.has_value()) {
    addFolder(homes_, userHome);
    if (workspace)
        addFolder(workspaces_, *workspace);
    std::vector<fs::path> named;
    std::vector<fs::path> kept;
    // The agent home and the application-support folder, and their usual places for when ZORI_HOME or
    // XDG_DATA_HOME names another.
    for (const fs::path& home : {records.home(), userHome / ".zori"}) {
        for (std::string_view file : agentHomeSecrets)
            named.push_back(home / file);
        for (std::string_view record : agentHomeRecords)
            kept.push_back(home / record);
    }
    for (const fs::path& support : {records.appSupportDirectory(), userHome / ".local/share/Kestrune"}) {
        kept.push_back(support);
        addFolder(ownFiles_, support / DemoShowcase::workspaceFolderName);
    }
    for (std::string_view store : userHomeSecrets)
        named.push_back(userHome / store);
    for (const fs::path& store : named)
        addFolder(stores_, store);
    for (const fs::path& record : kept)
        addFolder(records_, record);
    for (std::string_view store : processSecrets)
        stores_.push_back(pathParts(fs::path(store)));
    // A session's folder is named by its lower-case id under its workspace's project key; the id is
    // unique, so under any key it is the reader's own.
    if (ZoriPaths::isValidSessionId(sessionId)) {
        for (const fs::path& sessions : {records.sessionsDirectory(), userHome / ".zori/sessions"}) {
            for (std::string_view file : sessionWorkingFiles)
                addFolder(ownFiles_, sessions / "*" / lowered(sessionId) / file);
        }
    }
}

bool CredentialPaths::spellingReaches(const fs::path& spelling, ReadExtent extent) const {
    const std::vector<std::string> parts = pathParts(spelling);
    for (const auto& store : stores_) {
        if (overlaps(parts, store, extent, sameName))
            return true;
    }
    if (!liesExactlyIn(parts, ownFiles_)) {
        for (const auto& record : records_) {
            if (overlaps(parts, record, extent, sameName))
                return true;
        }
    }
    if (workspaceKnown_ && liesIn(parts, workspaces_))
        return false;
    if (extent == ReadExtent::tree && liesIn(parts, homes_))
        return true;
    return std::ranges::any_of(parts, [](const std::string& part) { return isSecretShaped(part); });
}

bool CredentialPaths::patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const {
    auto partMatches = [](const std::string& patternPart, const std::string& name) {
        return ::fnmatch(patternPart.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    };
    for (const auto& store : stores_) {
        if (overlaps(parts, store, extent, partMatches))
            return true;
    }
    // A pattern whose written parts name one of the reader's own files is judged by its matches alone.
    if (!liesExactlyIn(parts, ownFiles_)) {
        for (const auto& record : records_) {
            if (overlaps(parts, record, extent, partMatches))
                return true;
        }
    }
    return false;
}

} // namespace kestrune
