#include "Tools/Permissions/CredentialPaths.hpp"

#include "Inference/Demo/DemoShowcase.hpp"
#include "Support/LinkPath.hpp"

#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>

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

// The most links followed before a path counts as a loop (the kernel's own limit).
constexpr int maximumLinksFollowed = 40;
// Matches on disk judged one by one; a pattern with more could hide one, so it counts as reaching.
constexpr std::size_t maximumMatches = 4096;

std::vector<std::string> partsOf(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path.relative_path())
        if (!part.empty())
            parts.push_back(part.string());
    return parts;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t at = 0; at < a.size(); ++at)
        if (lowerAscii(a[at]) != lowerAscii(b[at]))
            return false;
    return true;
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

fs::path withRest(fs::path base, const std::deque<std::string>& rest) {
    for (const std::string& part : rest)
        base /= part;
    return base.lexically_normal();
}

void prependNamedParts(std::deque<std::string>& parts, const fs::path& path) {
    std::vector<std::string> named = partsOf(path);
    parts.insert(parts.begin(), named.begin(), named.end());
}

bool isProcessId(std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

bool isUnder(const fs::path& path, std::string_view root) {
    const std::vector<std::string> parts = partsOf(path);
    return !parts.empty() && parts.front() == root;
}

// A folder whose entries are process or task ids: /proc, and a process's "task".
bool holdsProcessIds(const fs::path& folder) {
    return folder == "/proc" || (isUnder(folder, "proc") && folder.filename() == "task");
}

// The spellings of `path` met on the way to what it names (see CredentialPaths::reaches); none when it
// goes through the folder of a process that does not exist yet, as the reader itself may be, whose links
// could then lead anywhere.
std::optional<std::vector<fs::path>> spellingsOf(const fs::path& path,
                                                 const std::optional<fs::path>& readerFolder) {
    std::vector<fs::path> spellings{path.lexically_normal()};
    std::deque<std::string> parts;
    prependNamedParts(parts, path);
    fs::path reached = "/";
    int links = 0;
    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            reached = reached.parent_path();
            continue;
        }
        // The reader's own /proc/self is not this process's: its threads share its working folder and
        // root, the one given and "/"; its open files are its own.
        if (reached == "/proc" && (part == "self" || part == "thread-self")) {
            if (!parts.empty() && parts.front() == "task" && parts.size() >= 2) {
                if (!readerFolder)
                    return std::nullopt;
                parts.erase(parts.begin(), parts.begin() + 2);
            }
            if (!parts.empty() && (parts.front() == "cwd" || parts.front() == "root")) {
                if (!readerFolder)
                    return std::nullopt;
                fs::path replacement = parts.front() == "cwd" ? *readerFolder : fs::path("/");
                parts.pop_front();
                reached = "/";
                prependNamedParts(parts, replacement);
                spellings.push_back(withRest(reached, parts));
                continue;
            }
            if (!parts.empty() && (parts.front() == "fd" || parts.front() == "map_files"))
                return std::nullopt;
        }
        fs::path next = reached / part;
        struct stat info {};
        const bool exists = ::lstat(next.c_str(), &info) == 0;
        if (!exists && holdsProcessIds(reached) && isProcessId(part))
            return std::nullopt;
        if (!exists || !S_ISLNK(info.st_mode)) {
            reached = std::move(next);
            continue;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length <= 0 || ++links > maximumLinksFollowed)
            break;
        target.resize(static_cast<std::size_t>(length));
        spellings.push_back(withRest(next, parts));
        // A process's link to a file since removed still opens it.
        constexpr std::string_view removed = " (deleted)";
        if (target.ends_with(removed))
            spellings.push_back(withRest(fs::path(target.substr(0, target.size() - removed.size())), parts));
        if (!target.empty() && target.front() == '/')
            reached = "/";
        prependNamedParts(parts, target);
        spellings.push_back(withRest(reached, parts));
    }
    spellings.push_back(reached);
    return spellings;
}

// Splits an absolute glob pattern at the slashes no backslash takes literally.
std::vector<std::string> patternParts(std::string_view pattern) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '\\' && at + 1 < pattern.size()) {
            part += pattern.substr(at, 2);
            ++at;
        } else if (pattern[at] == '/') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += pattern[at];
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// The parts with "." dropped and ".." taking the part before it, as the text reads.
std::vector<std::string> normalParts(std::vector<std::string> parts) {
    std::vector<std::string> normal;
    for (std::string& part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!normal.empty())
                normal.pop_back();
            continue;
        }
        normal.push_back(std::move(part));
    }
    return normal;
}

bool hasWildcard(std::string_view part) {
    for (std::size_t at = 0; at < part.size(); ++at) {
        if (part[at] == '\\')
            ++at;
        else if (part[at] == '*' || part[at] == '?' || part[at] == '[')
            return true;
    }
    return false;
}

std::string escapedForGlob(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Whether glob matched "." or ".." with a wildcard, which a shell never does (a `*` that may match a
// leading dot is asked for only so that hidden names are judged too).
bool dotEntryByWildcard(std::string_view match, const std::vector<std::string>& written) {
    const std::vector<std::string> parts = patternParts(match);
    if (parts.size() != written.size())
        return false;
    for (std::size_t at = 0; at < parts.size(); ++at) {
        if ((parts[at] == "." || parts[at] == "..") && written[at] != parts[at])
            return true;
    }
    return false;
}

// Both spellings of a folder: as given and with its links followed.
void addFolder(std::vector<std::vector<std::string>>& folders, const fs::path& folder) {
    folders.push_back(partsOf(folder.lexically_normal()));
    if (auto followed = pathWithLinksFollowed(folder))
        folders.push_back(partsOf(*followed));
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
        stores_.push_back(partsOf(fs::path(store)));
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
    const std::vector<std::string> parts = partsOf(spelling);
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

bool CredentialPaths::reaches(const fs::path& path, ReadExtent extent,
                              const std::optional<fs::path>& readerFolder) const {
    auto spellings = spellingsOf(path, readerFolder);
    if (!spellings)
        return true;
    for (const fs::path& spelling : *spellings) {
        if (spellingReaches(spelling, extent))
            return true;
    }
    return false;
}

bool CredentialPaths::patternReaches(std::string_view pattern, ReadExtent extent,
                                     const std::optional<fs::path>& readerFolder) const {
    const std::vector<std::string> written = patternParts(pattern);
    // Any process's folder may be the reader's own, whose working folder the glob here cannot see.
    if (written.size() >= 2 && written[0] == "proc" && hasWildcard(written[1]))
        return true;
    if (readerFolder && written.size() >= 3 && written[0] == "proc" &&
        (written[1] == "self" || written[1] == "thread-self") &&
        (written[2] == "cwd" || written[2] == "root")) {
        std::string rebased = escapedForGlob((written[2] == "cwd" ? *readerFolder : fs::path("/")).string());
        for (std::size_t at = 3; at < written.size(); ++at)
            rebased += "/" + written[at];
        return patternReaches(rebased, extent, readerFolder);
    }
    const std::vector<std::string> parts = normalParts(written);
    for (const std::string& part : parts) {
        if (part.find("**") != std::string::npos)
            return true;
    }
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
    glob_t found{};
    const std::string text(pattern);
    const int status = ::glob(text.c_str(), GLOB_PERIOD | GLOB_NOSORT, nullptr, &found);
    bool reached = status != 0 && status != GLOB_NOMATCH;
    if (status == 0) {
        reached = found.gl_pathc > maximumMatches;
        for (std::size_t at = 0; !reached && at < found.gl_pathc; ++at) {
            if (!dotEntryByWildcard(found.gl_pathv[at], written))
                reached = reaches(found.gl_pathv[at], extent, readerFolder);
        }
    }
    ::globfree(&found);
    return reached;
}

} // namespace kestrune
