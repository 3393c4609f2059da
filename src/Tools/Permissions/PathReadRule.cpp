#include "Tools/Permissions/PathReadRule.hpp"

#include "Support/LinkPath.hpp"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The most links followed before a path counts as a loop (the kernel's own limit).
constexpr int maximumLinksFollowed = 40;
// Matches on disk judged one by one; a pattern with more could hide one, so it counts as reaching.
constexpr std::size_t maximumMatches = 4096;

fs::path withRest(fs::path base, const std::deque<std::string>& rest) {
    for (const std::string& part : rest)
        base /= part;
    return base.lexically_normal();
}

void prependNamedParts(std::deque<std::string>& parts, const fs::path& path) {
    std::vector<std::string> named = pathParts(path);
    parts.insert(parts.begin(), named.begin(), named.end());
}

bool isProcessId(std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

bool isUnder(const fs::path& path, std::string_view root) {
    const std::vector<std::string> parts = pathParts(path);
    return !parts.empty() && parts.front() == root;
}

// A folder whose entries are process or task ids: /proc, and a process's "task".
bool holdsProcessIds(const fs::path& folder) {
    return folder == "/proc" || (isUnder(folder, "proc") && folder.filename() == "task");
}

// The spellings of `path` met on the way to what it names (see PathReadRule::reaches); none when it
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

} // namespace

std::vector<std::string> pathParts(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path.relative_path())
        if (!part.empty())
            parts.push_back(part.string());
    return parts;
}

bool sameName(std::string_view a, std::string_view b) {
    auto lowerAscii = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t at = 0; at < a.size(); ++at)
        if (lowerAscii(a[at]) != lowerAscii(b[at]))
            return false;
    return true;
}

bool partsLieWithin(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
    return folder.size() <= path.size() &&
           std::equal(folder.begin(), folder.end(), path.begin(),
                      [](const std::string& a, const std::string& b) { return sameName(a, b); });
}

void addSpellings(std::vector<std::vector<std::string>>& folders, const fs::path& folder) {
    folders.push_back(pathParts(folder.lexically_normal()));
    if (auto followed = pathWithLinksFollowed(folder))
        folders.push_back(pathParts(*followed));
}

std::vector<std::vector<std::string>> coveringSpellings(const std::optional<fs::path>& workspace,
                                                        const std::vector<fs::path>& allowedFolders) {
    std::vector<std::vector<std::string>> folders;
    if (workspace)
        addSpellings(folders, *workspace);
    for (const fs::path& folder : allowedFolders)
        addSpellings(folders, folder);
    return folders;
}

bool PathReadRule::reaches(const fs::path& path, ReadExtent extent,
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

bool PathReadRule::patternReaches(std::string_view pattern, ReadExtent extent,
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
    if (patternPartsReach(parts, extent))
        return true;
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

bool hasWildcard(std::string_view part) {
    for (std::size_t at = 0; at < part.size(); ++at) {
        if (part[at] == '\\')
            ++at;
        else if (part[at] == '*' || part[at] == '?' || part[at] == '[')
            return true;
    }
    return false;
}

} // namespace kestrune
