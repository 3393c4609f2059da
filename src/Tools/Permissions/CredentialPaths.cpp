#include "Tools/Permissions/CredentialPaths.hpp"

#include "Inference/Demo/DemoShowcase.hpp"
#include "Support/Files.hpp"
#include "Support/LinkPath.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <span>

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
constexpr std::array<std::string_view, 34> secretWords{
    "credential", "credentials", "creds",     "cred",       "token",      "tokens",    "secret",
    "secrets",    "password",    "passwords", "passphrase", "htpasswd",   "keyring",   "keyrings",
    "keychain",   "keychains",   "key",       "keys",       "apikey",     "privkey",   "auth",
    "wallet",     "wallets",     "kwalletd",  "bitwarden",  "1password",  "keepassxc", "rootkey",
    "kubeconfig", "tfstate",     "maildir",   "mnemonic",   "seedphrase", "mbox",
};

// Words that name a folder of secrets, judged on the workspace's own folders too, where a folder named
// "auth" or "keys" is more often code.
constexpr std::array<std::string_view, 8> secretFolderWords{
    "secrets", "credentials", "passwords", "keys", "wallet", "wallets", "maildir", "keyrings",
};

// Endings of private keys, certificates with their keys, password databases and exports, VPN profiles
// and infrastructure state, which holds every resource's secrets.
constexpr std::array<std::string_view, 17> secretEndings{
    ".pem", ".key", ".p12",  ".pfx",  ".ppk",  ".jks",     ".keystore",       ".kdbx", ".kdb",
    ".gpg", ".age", ".1pux", ".1pif", ".ovpn", ".tfstate", ".tfstate.backup", ".mbox",
};

// Endings of a workspace's source and documentation, whose names are words of the code ("auth.py",
// "tokens.rs", "HISTORY.md"), not of what they hold.
constexpr std::array<std::string_view, 40> sourceEndings{
    ".c",   ".cc",  ".cpp",   ".cxx", ".h",      ".hh",   ".hpp", ".py",   ".pyi",  ".js",
    ".mjs", ".cjs", ".ts",    ".tsx", ".jsx",    ".go",   ".rs",  ".java", ".kt",   ".rb",
    ".php", ".cs",  ".swift", ".m",   ".scala",  ".dart", ".ex",  ".exs",  ".erl",  ".hs",
    ".ml",  ".lua", ".pl",    ".vue", ".svelte", ".qml",  ".md",  ".rst",  ".adoc", ".html",
};

// Endings of an environment file's template, which by convention holds no values.
constexpr std::array<std::string_view, 4> templateEndings{".example", ".sample", ".template", ".dist"};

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

// The parts of `path` beneath the deepest of `folders` it lies in; none when it lies in none.
std::optional<std::vector<std::string>> partsBelow(const std::vector<std::string>& path,
                                                   const std::vector<std::vector<std::string>>& folders) {
    std::optional<std::vector<std::string>> below;
    for (const auto& folder : folders) {
        if (path.size() < folder.size() || !std::equal(folder.begin(), folder.end(), path.begin(), sameName))
            continue;
        std::vector<std::string> rest(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end());
        if (!below || rest.size() < below->size())
            below = std::move(rest);
    }
    return below;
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

bool endsWithAny(std::string_view lower, std::span<const std::string_view> endings) {
    return std::ranges::any_of(endings, [&](std::string_view ending) { return lower.ends_with(ending); });
}

// The name's words: its runs of ASCII letters and digits, lower-cased.
std::vector<std::string> wordsOf(std::string_view lower) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at <= lower.size(); ++at) {
        const char c = at < lower.size() ? lower[at] : '.';
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    }
    return words;
}

bool holdsWordOf(std::string_view lower, std::span<const std::string_view> list) {
    return std::ranges::any_of(
        wordsOf(lower), [&](const std::string& word) { return std::ranges::find(list, word) != list.end(); });
}

// A WireGuard interface's configuration, "wg0.conf", which holds its private key.
bool isWireGuardConfig(std::string_view lower) {
    if (!lower.starts_with("wg") || !lower.ends_with(".conf"))
        return false;
    const std::string_view number = lower.substr(2, lower.size() - 2 - 5);
    return std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

// What a name alone says of a secret, strongly enough for the workspace's own files too: an
// environment file other than a template, a private key, a database or export of passwords.
bool isSecretFileName(std::string_view lower) {
    if ((lower.starts_with(".env") || lower.ends_with(".env")) && !endsWithAny(lower, templateEndings))
        return true;
    if (lower.starts_with("id_") && !lower.ends_with(".pub") && !endsWithAny(lower, sourceEndings))
        return true;
    return endsWithAny(lower, secretEndings) || isWireGuardConfig(lower);
}

// Whether a name is made of words for a secret: a history, a credential, token, key or password, a
// wallet's recovery words.
bool isNamedForSecret(std::string_view lower) {
    auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (contains("history") || (lower.starts_with('.') && (contains("hist") || contains("hst"))))
        return true;
    if (holdsWordOf(lower, secretWords))
        return true;
    const std::vector<std::string> words = wordsOf(lower);
    auto has = [&](std::string_view word) { return std::ranges::find(words, word) != words.end(); };
    return (has("seed") || has("recovery")) && (has("phrase") || has("words"));
}

// Whether a read of the parts `below` the workspace is a secret's by name. Its folders count by the
// words of a folder of secrets; the name read by its form, or, for what is not source or documentation
// (whose names are words of the code: "auth.py", "HISTORY.md"), by its words too. A search counts its
// folders only: what it finds is read for secrets by content.
bool isSecretBelowWorkspace(const std::vector<std::string>& below, const fs::path& spelling,
                            ReadExtent extent) {
    auto isSecretFolder = [](const std::string& part) {
        return holdsWordOf(lowered(part), secretFolderWords);
    };
    std::error_code ignored;
    if (below.empty() || extent == ReadExtent::tree || fs::is_directory(spelling, ignored))
        return std::ranges::any_of(below, isSecretFolder);
    const std::string file = lowered(below.back());
    if (isSecretFileName(file))
        return true;
    if (endsWithAny(file, sourceEndings))
        return false;
    return isNamedForSecret(file) || std::ranges::any_of(below.begin(), below.end() - 1, isSecretFolder);
}

} // namespace

std::optional<fs::path> relocatedByXdg(std::string_view homeRelative) {
    constexpr std::pair<std::string_view, const char*> folders[] = {
        {".config/", "XDG_CONFIG_HOME"},
        {".local/share/", "XDG_DATA_HOME"},
        {".local/state/", "XDG_STATE_HOME"},
        {".cache/", "XDG_CACHE_HOME"},
    };
    for (const auto& [usual, variable] : folders) {
        if (!homeRelative.starts_with(usual))
            continue;
        const std::optional<std::string> set = environmentValue(variable);
        // The XDG base-folder rules take only an absolute path; a relative one is ignored by the programs
        // too.
        if (!set || !fs::path(*set).is_absolute())
            return std::nullopt;
        return fs::path(*set) / homeRelative.substr(usual.size());
    }
    return std::nullopt;
}

bool isSecretShaped(std::string_view name) {
    const std::string lower = lowered(name);
    if (lower.starts_with(".env") || lower.ends_with(".env") ||
        (lower.starts_with("id_") && !lower.ends_with(".pub")))
        return true;
    return isSecretFileName(lower) || isNamedForSecret(lower);
}

CredentialPaths::CredentialPaths(const fs::path& userHome, const ZoriPaths& records,
                                 const std::optional<fs::path>& workspace, std::string_view sessionId)
    : workspaceKnown_(workspace.has_value()) {
    addSpellings(homes_, userHome);
    if (workspace)
        addSpellings(workspaces_, *workspace);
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
        addSpellings(ownFiles_, support / DemoShowcase::workspaceFolderName);
    }
    for (std::string_view store : userHomeSecrets) {
        named.push_back(userHome / store);
        if (auto moved = relocatedByXdg(store))
            named.push_back(*moved);
    }
    for (const fs::path& store : named)
        addSpellings(stores_, store);
    for (const fs::path& record : kept)
        addSpellings(records_, record);
    for (std::string_view store : processSecrets)
        stores_.push_back(pathParts(fs::path(store)));
    // A session's folder is named by its lower-case id under its workspace's project key; the id is
    // unique, so under any key it is the reader's own.
    if (ZoriPaths::isValidSessionId(sessionId)) {
        for (const fs::path& sessions : {records.sessionsDirectory(), userHome / ".zori/sessions"}) {
            for (std::string_view file : sessionWorkingFiles)
                addSpellings(ownFiles_, sessions / "*" / lowered(sessionId) / file);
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
    // In the workspace only what lies beneath it is judged by name: the workspace's own name, and the
    // folders above it, are the user's choice of where to work.
    if (workspaceKnown_) {
        if (auto below = partsBelow(parts, workspaces_))
            return isSecretBelowWorkspace(*below, spelling, extent);
    }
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
