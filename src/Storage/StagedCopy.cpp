#include "Storage/StagedCopy.hpp"

#include "Support/Uuid.hpp"

#include <sys/stat.h>

#include <string>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stagingPrefix = ".kestrune-copy-";

fs::path stagingPath(const fs::path& folder) {
    return folder / (std::string(stagingPrefix) + makeLowercaseUuid());
}

// A rename replaces a file in one step, but puts neither a folder over a file nor the reverse.
void clearFolderAt(const fs::path& target) {
    if (fs::is_directory(fs::symlink_status(target)))
        fs::remove_all(target);
}

// Makes the copy at `staging`, then renames it over `target`; a failure removes the partial copy.
template <typename Copy> void copyThroughStaging(const fs::path& staging, const fs::path& target, Copy copy) {
    try {
        copy(staging);
        if (fs::is_directory(fs::symlink_status(staging)))
            fs::remove_all(target);
        else
            clearFolderAt(target);
        fs::rename(staging, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

bool onSameFileSystem(const fs::path& first, const fs::path& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

} // namespace

void copyIntoPlace(const fs::path& source, const fs::path& target, fs::copy_options options) {
    copyThroughStaging(stagingPath(target.parent_path()), target, [&](const fs::path& staging) {
        fs::copy(source, staging, options | fs::copy_options::recursive);
    });
}

void copyFileIntoPlace(const fs::path& source, const fs::path& target, const fs::path& stagingFolder,
                       const WorkspaceWriter& acrossFileSystems) {
    if (!onSameFileSystem(stagingFolder, target.parent_path())) {
        acrossFileSystems.copyFile(source, target);
        return;
    }
    copyThroughStaging(stagingPath(stagingFolder), target,
                       [&](const fs::path& staging) { fs::copy_file(source, staging); });
}

bool isStagingCopyName(std::string_view name) {
    return name.starts_with(stagingPrefix);
}

} // namespace kestrune
