#include "Tools/Permissions/HomeEnvironmentReads.hpp"

#include "Support/LinkPath.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

// Beneath the home, the folders that hold only the packages a language tool-chain fetched and builds
// from: sources and libraries anyone may download, never the user's settings or tokens. Kept short: a
// place that may also hold a user's file is not here. A "*" stands for any run of characters.
constexpr std::array<std::string_view, 6> packageCaches{
    ".cargo/registry",          ".cargo/git",
    ".rustup/toolchains",       ".m2/repository",
    ".gradle/caches/modules-2", ".local/lib/python3*/site-packages",
};

// The folders beneath the home that hold every sandboxed application's data.
constexpr std::array<std::string_view, 3> applicationRoots{"snap", ".var", ".var/app"};

void addSpellings(std::vector<Parts>& folders, const fs::path& folder) {
    folders.push_back(pathParts(folder.lexically_normal()));
    if (auto followed = pathWithLinksFollowed(folder))
        folders.push_back(pathParts(*followed));
}

bool isPrefix(const Parts& prefix, const Parts& path) {
    return prefix.size() <= path.size() &&
           std::equal(prefix.begin(), prefix.end(), path.begin(),
                      [](const std::string& a, const std::string& b) { return sameName(a, b); });
}

// The home's own entries that no workspace holding the home takes in.
bool isHomesOwnEnvironment(const std::string& entry) {
    return entry.starts_with('.') || sameName(entry, "snap");
}

bool isPackageCache(const Parts& relative) {
    return std::ranges::any_of(packageCaches, [&](std::string_view row) {
        const Parts rowParts = pathParts(fs::path("/") / row);
        return rowParts.size() <= relative.size() &&
               std::equal(rowParts.begin(), rowParts.end(), relative.begin(),
                          [](const std::string& place, const std::string& name) {
                              return ::fnmatch(place.c_str(), name.c_str(), 0) == 0;
                          });
    });
}

std::string literalName(std::string_view part) {
    std::string name;
    for (std::size_t at = 0; at < part.size(); ++at) {
        if (part[at] == '\\' && at + 1 < part.size())
            ++at;
        name += part[at];
    }
    return name;
}

} // namespace

HomeEnvironmentReads::HomeEnvironmentReads(const fs::path& userHome, const std::optional<fs::path>& workspace,
                                           const std::vector<fs::path>& allowedFolders) {
    addSpellings(homes_, userHome);
    if (workspace)
        addSpellings(coveringFolders_, *workspace);
    for (const fs::path& folder : allowedFolders)
        addSpellings(coveringFolders_, folder);
}

bool HomeEnvironmentReads::mayBeAllowed(const fs::path& folder) const {
    const Parts parts = pathParts(folder.lexically_normal());
    return std::ranges::any_of(homes_, [&](const Parts& home) {
        if (parts.size() <= home.size() || !isPrefix(home, parts))
            return false;
        const Parts relative(parts.begin() + static_cast<std::ptrdiff_t>(home.size()), parts.end());
        return std::ranges::none_of(applicationRoots, [&](std::string_view root) {
            const Parts rootParts = pathParts(fs::path("/") / root);
            return rootParts.size() == relative.size() && isPrefix(rootParts, relative);
        });
    });
}

bool HomeEnvironmentReads::covered(const Parts& path, const Parts& home, const Parts& relative) const {
    return std::ranges::any_of(coveringFolders_, [&](const Parts& folder) {
        if (!isPrefix(folder, path))
            return false;
        const bool holdsHome = folder.size() <= home.size();
        return !holdsHome || !isHomesOwnEnvironment(relative.front());
    });
}

bool HomeEnvironmentReads::spellingReaches(const fs::path& spelling, ReadExtent extent) const {
    const Parts parts = pathParts(spelling);
    for (const Parts& home : homes_) {
        // A tree that holds the home takes in its hidden entries, which no folder covers.
        if (isPrefix(parts, home)) {
            if (extent == ReadExtent::tree)
                return true;
            continue;
        }
        if (!isPrefix(home, parts))
            continue;
        const Parts relative(parts.begin() + static_cast<std::ptrdiff_t>(home.size()), parts.end());
        if (isPackageCache(relative))
            continue;
        const bool environment =
            isHomesOwnEnvironment(relative.front()) ||
            std::ranges::any_of(relative, [](const std::string& part) { return part.starts_with('.'); });
        if ((environment || extent == ReadExtent::tree) && !covered(parts, home, relative))
            return true;
    }
    return false;
}

bool HomeEnvironmentReads::patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const {
    for (const bool asSnap : {false, true}) {
        fs::path sample = "/";
        for (const std::string& part : parts) {
            if (!hasWildcard(part)) {
                sample /= literalName(part);
            } else if (asSnap && ::fnmatch(part.c_str(), "snap", FNM_CASEFOLD) == 0) {
                sample /= "snap";
            } else {
                const bool mayBeHidden =
                    part.front() == '.' || part.front() == '*' || part.front() == '?' || part.front() == '[';
                sample /= mayBeHidden ? ".hidden" : "named";
            }
        }
        if (spellingReaches(sample, extent))
            return true;
    }
    return false;
}

} // namespace kestrune
