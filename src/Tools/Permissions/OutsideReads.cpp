#include "Tools/Permissions/OutsideReads.hpp"

#include "Support/LinkPath.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

// The system's own folders of programs, libraries and documentation.
constexpr std::array<std::string_view, 8> systemSoftware{"usr",   "bin",   "sbin",   "lib",
                                                         "lib32", "lib64", "libx32", "opt"};

// Devices whose reading tells nothing of anyone.
constexpr std::array<std::string_view, 4> plainDevices{"/dev/null", "/dev/zero", "/dev/random",
                                                       "/dev/urandom"};

// Beneath the home, the folders that hold only the packages a language tool-chain fetched or installed
// and builds from. Kept short: a place that may also hold a user's file (~/.npm's own settings, ~/go/bin
// the user may write to) is not here. A "*" stands for any run of characters.
constexpr std::array<std::string_view, 12> homePackageCaches{
    ".cargo/registry",
    ".cargo/git",
    ".rustup/toolchains",
    ".m2/repository",
    ".gradle/caches/modules-2",
    ".local/lib/python3*/site-packages",
    "go/pkg/mod",
    ".npm/_cacache",
    ".nvm/versions",
    ".pyenv/versions",
    ".cache/pip",
    ".cache/go-build",
};

// A node_modules folder's packages, or a Python's installed packages (lib/python3.x/site-packages of a
// virtual environment or an installed Python), wherever they are; not the folders that hold them.
bool liesInInstalledPackages(const Parts& parts) {
    for (std::size_t at = 0; at + 1 < parts.size(); ++at) {
        if (parts[at] == "node_modules")
            return true;
        if ((parts[at] == "site-packages" || parts[at] == "dist-packages") && at >= 2 &&
            ::fnmatch("python3*", parts[at - 1].c_str(), 0) == 0 && parts[at - 2] == "lib")
            return true;
    }
    return false;
}

bool sharedSoftwareIn(const Parts& parts, const std::vector<Parts>& homes) {
    if (parts.empty())
        return false;
    if (std::ranges::find(systemSoftware, parts.front()) != systemSoftware.end())
        return true;
    if (liesInInstalledPackages(parts))
        return true;
    return std::ranges::any_of(homes, [&](const Parts& home) {
        return parts.size() > home.size() && partsLieWithin(parts, home) &&
               isHomePackageCache(
                   Parts(parts.begin() + static_cast<std::ptrdiff_t>(home.size()), parts.end()));
    });
}

bool isPlainDevice(const fs::path& path) {
    return std::ranges::find(plainDevices, path.string()) != plainDevices.end();
}

} // namespace

bool isHomePackageCache(const Parts& relative) {
    return std::ranges::any_of(homePackageCaches, [&](std::string_view row) {
        const Parts rowParts = pathParts(fs::path("/") / row);
        return rowParts.size() <= relative.size() &&
               std::equal(rowParts.begin(), rowParts.end(), relative.begin(),
                          [](const std::string& place, const std::string& name) {
                              return ::fnmatch(place.c_str(), name.c_str(), 0) == 0;
                          });
    });
}

bool holdsOnlySharedSoftware(const fs::path& path, const fs::path& userHome) {
    std::vector<Parts> homes;
    addSpellings(homes, userHome);
    return isPlainDevice(path) || sharedSoftwareIn(pathParts(path), homes);
}

OutsideReads::OutsideReads(const fs::path& userHome, const std::optional<fs::path>& workspace,
                           const std::vector<fs::path>& allowedFolders)
    : userHome_(userHome), coveringFolders_(coveringSpellings(workspace, allowedFolders)) {
    addSpellings(homes_, userHome);
}

bool OutsideReads::mayBeAllowed(const fs::path& folder) const {
    const Parts parts = pathParts(folder.lexically_normal());
    return !parts.empty() &&
           std::ranges::none_of(homes_, [&](const Parts& home) { return partsLieWithin(home, parts); });
}

bool OutsideReads::spellingReaches(const fs::path& spelling, ReadExtent) const {
    const Parts parts = pathParts(spelling);
    if (std::ranges::any_of(coveringFolders_,
                            [&](const Parts& folder) { return partsLieWithin(parts, folder); }))
        return false;
    return !isPlainDevice(spelling) && !sharedSoftwareIn(parts, homes_);
}

bool OutsideReads::patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const {
    fs::path sample = "/";
    for (const std::string& part : parts)
        sample /= hasWildcard(part) ? "named" : part;
    return spellingReaches(sample, extent);
}

} // namespace kestrune
