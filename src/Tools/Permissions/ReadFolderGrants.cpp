/*
 * Turns folders into permission keys and back, so that read access to a folder can be stored
 * beside other grants.
 */
#include "Tools/Permissions/ReadFolderGrants.hpp"

namespace kestrune {

namespace fs = std::filesystem;

std::string readFolderKey(const fs::path& folder) {
    // Normalising is purely textual: "/a/./b/../c" gives "read_folder::/a/c", and symbolic links
    // are not resolved.
    return std::string(readFolderKeyPrefix) + folder.lexically_normal().string();
}

std::vector<fs::path> readFoldersIn(const std::set<std::string>& keys) {
    std::vector<fs::path> folders;
    for (const std::string& key : keys) {
        if (!key.starts_with(readFolderKeyPrefix))
            continue;
        const fs::path folder = key.substr(readFolderKeyPrefix.size());
        // A relative or empty path after the prefix is dropped.
        if (folder.is_absolute())
            folders.push_back(folder);
    }
    return folders;
}

std::vector<fs::path> allowedReadFolders(const PermissionGrantStore& grants,
                                         const std::optional<GrantScope>& scope) {
    std::set<std::string> keys = grants.loadGlobal().keys;
    if (scope) {
        // Merging into one set means a folder granted at several levels is returned once.
        keys.merge(grants.loadKeys(grants.projectFileURL(scope->workspace)));
        if (auto sessionFile = grants.sessionFileURL(*scope))
            keys.merge(grants.loadKeys(*sessionFile));
    }
    return readFoldersIn(keys);
}

} // namespace kestrune
