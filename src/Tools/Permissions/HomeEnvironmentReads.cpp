/*
 * Judges whether a read touches the user's own settings and application data. The constructor
 * turns the home, the XDG folders and the covering folders into lists of path parts, which the
 * checks then compare by prefix. Concrete paths are judged one spelling at a time; a pattern is
 * first turned into sample paths that go through the same check.
 */
#include "Tools/Permissions/HomeEnvironmentReads.hpp"

#include "Support/Files.hpp"
#include "Support/LinkPath.hpp"
#include "Tools/Permissions/OutsideReads.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

// The folders beneath the home that hold every sandboxed application's data.
constexpr std::array<std::string_view, 3> applicationRoots{"snap", ".var", ".var/app"};

// The home's own entries that no workspace holding the home takes in.
bool isHomesOwnEnvironment(const std::string& entry) {
    return entry.starts_with('.') || sameName(entry, "snap");
}

// Undoes glob escapes, so "a\*b" becomes "a*b"; a lone backslash at the end stays.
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
                                           const std::vector<fs::path>& allowedFolders)
    : coveringFolders_(coveringSpellings(workspace, allowedFolders)) {
    addSpellings(homes_, userHome);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const std::optional<std::string> set = environmentValue(variable);
        // An empty or relative value adds no folder.
        if (set && fs::path(*set).is_absolute())
            addSpellings(xdgFolders_, *set);
    }
}

bool HomeEnvironmentReads::mayBeAllowed(const fs::path& folder) const {
    const Parts parts = pathParts(folder.lexically_normal());
    return std::ranges::any_of(homes_, [&](const Parts& home) {
        if (parts.size() <= home.size() || !partsLieWithin(parts, home))
            return false;
        const Parts relative(parts.begin() + static_cast<std::ptrdiff_t>(home.size()), parts.end());
        // Equal lengths make this an exact match: ".var/app" is refused, a folder inside it is
        // not.
        return std::ranges::none_of(applicationRoots, [&](std::string_view root) {
            const Parts rootParts = pathParts(fs::path("/") / root);
            return rootParts.size() == relative.size() && partsLieWithin(relative, rootParts);
        });
    });
}

bool HomeEnvironmentReads::covered(const Parts& path, const Parts& home, const Parts& relative) const {
    return std::ranges::any_of(coveringFolders_, [&](const Parts& folder) {
        if (!partsLieWithin(path, folder))
            return false;
        // Both are prefixes of the same path, so the shorter holds the other. With home /home/u
        // and workspace /home, /home/u/.ssh is not covered but /home/u/src/.env is, as only the
        // first part beneath the home is tested.
        const bool holdsHome = folder.size() <= home.size();
        return !holdsHome || !isHomesOwnEnvironment(relative.front());
    });
}

bool HomeEnvironmentReads::spellingReaches(const fs::path& spelling, ReadExtent extent) const {
    const Parts parts = pathParts(spelling);
    // Where the XDG variables move the user's settings, data and state, only a folder within takes a
    // read in; a tree that holds one takes it in whole.
    for (const Parts& xdg : xdgFolders_) {
        if (extent == ReadExtent::tree && partsLieWithin(xdg, parts))
            return true;
        // The covering folder must be strictly deeper: allowing the XDG folder itself, or one
        // above it, does not cover what is in it.
        if (partsLieWithin(parts, xdg) && std::ranges::none_of(coveringFolders_, [&](const Parts& folder) {
                return folder.size() > xdg.size() && partsLieWithin(parts, folder) &&
                       partsLieWithin(folder, xdg);
            }))
            return true;
    }
    for (const Parts& home : homes_) {
        // A tree that holds the home takes in its hidden entries, which no folder covers.
        if (partsLieWithin(home, parts)) {
            if (extent == ReadExtent::tree)
                return true;
            // Leaving here when the path is the home itself keeps `relative` below from being
            // empty, which its front() needs.
            continue;
        }
        if (!partsLieWithin(parts, home))
            continue;
        const Parts relative(parts.begin() + static_cast<std::ptrdiff_t>(home.size()), parts.end());
        // Must come before the hidden-name test, which .cargo/registry would otherwise fail.
        if (isHomePackageCache(relative))
            continue;
        const bool environment =
            isHomesOwnEnvironment(relative.front()) ||
            std::ranges::any_of(relative, [](const std::string& part) { return part.starts_with('.'); });
        // A tree needs cover even with no hidden part in its own path, since hidden entries may
        // lie deeper.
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
