/*
 * Puts a copy at its target by first making it under a staging name and then renaming it.
 * copyIntoPlace stages beside the target, while copyFileIntoPlace stages in the caller's folder
 * and hands over to the workspace writer when a rename could not reach the target's file system.
 */
#include "Storage/StagedCopy.hpp"

#include "Support/Uuid.hpp"

#include <fcntl.h>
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
    // symlink_status looks at the link itself, so a link to a folder is left for the rename to
    // replace.
    if (fs::is_directory(fs::symlink_status(target)))
        fs::remove_all(target);
}

// Makes the copy at `staging`, then renames it over `target`; a failure removes the partial copy.
template <typename Copy> void copyThroughStaging(const fs::path& staging, const fs::path& target, Copy copy) {
    try {
        copy(staging);
        // The old target is touched only once the copy is complete. A staged folder needs the
        // target gone, because rename accepts at most an empty folder there.
        if (fs::is_directory(fs::symlink_status(staging)))
            fs::remove_all(target);
        else
            clearFolderAt(target);
        fs::rename(staging, target);
    } catch (...) {
        // The error code keeps a failed clean-up from hiding the original exception.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

bool onSameFileSystem(const fs::path& first, int second) {
    struct stat a {};
    struct stat b {};
    // A failed stat counts as a different file system, which selects the route without a rename.
    return ::stat(first.c_str(), &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev;
}

} // namespace

void copyIntoPlace(const fs::path& source, const fs::path& target, fs::copy_options options) {
    copyThroughStaging(stagingPath(target.parent_path()), target, [&](const fs::path& staging) {
        fs::copy(source, staging, options | fs::copy_options::recursive);
    });
}

void copyFileIntoPlace(const fs::path& source, const JudgedPlace& target, const fs::path& stagingFolder,
                       const WorkspaceWriter& acrossFileSystems) {
    // The folder stays open from here on, and the rename goes by its descriptor, so a folder on
    // the path swapped for a link meanwhile does not redirect it.
    const JudgedPlace::Open open = target.open(JudgedPlace::Folders::make);
    if (!onSameFileSystem(stagingFolder, open.folder.get())) {
        acrossFileSystems.copyFile(source, target);
        return;
    }
    const fs::path staging = stagingPath(stagingFolder);
    try {
        fs::copy_file(source, staging);
        if (open.file && S_ISDIR(open.file->st_mode))
            fs::remove_all(pathInOpenFolder(open.folder.get(), target.name()));
        if (::renameat(AT_FDCWD, staging.c_str(), open.folder.get(), target.name().c_str()) != 0)
            throw fs::filesystem_error("replace", target.file(),
                                       std::error_code(errno, std::generic_category()));
    } catch (...) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        throw;
    }
}

bool isStagingCopyName(std::string_view name) {
    return name.starts_with(stagingPrefix);
}

} // namespace kestrune
