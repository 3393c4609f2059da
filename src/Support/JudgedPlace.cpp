/*
 * Pins down where a file is to be read or written, and notices when the folders on the way have
 * changed since. Construction follows the links once, then opens the deepest existing folder and
 * keeps its descriptor with the names still missing below it. Each later use walks the held path
 * again from the root without following links, compares the folder found with the held one, and
 * only then goes down the missing names. The file itself is looked up by name relative to the
 * folder reached, so no full path is resolved again.
 */
#include "Support/JudgedPlace.hpp"

#include "Support/LinkPath.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// O_PATH gives a descriptor that serves as a starting point for the *at calls without needing read
// permission on the folder. With O_DIRECTORY and O_NOFOLLOW, opening a link fails.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The generic category lets a caller compare the code with std::errc, as standing() does.
[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool isLink(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The folder `name` in `folder`, never through a link; -1 with errno ENOENT when it is not there.
int openFolderIn(int folder, const std::string& name, const fs::path& path) {
    const int fd = ::openat(folder, name.c_str(), folderFlags);
    if (fd >= 0 || errno == ENOENT)
        return fd;
    // Saved before isLink, whose own system call may overwrite errno.
    const int error = errno;
    if (isLink(folder, name))
        throw PlaceChangedError("the folder " + path.string() + " is now a link");
    throwFileError("open the folder", path, error);
}

// The descriptor and reached name the same folder; missing holds the names below it in order, and
// is empty when the whole path exists.
struct Walk {
    FileDescriptor folder;
    fs::path reached;
    std::vector<std::string> missing;
};

// Opens `folder` (absolute, its links already followed) one name at a time from the root, following no
// link: as far as it exists, and the names below that are missing.
Walk walkWithoutLinks(const fs::path& folder) {
    Walk walk{FileDescriptor(::open("/", folderFlags)), "/", {}};
    if (!walk.folder.isOpen())
        throwFileError("open the folder", "/", errno);
    for (const fs::path& part : folder.relative_path()) {
        if (part.empty())
            continue;
        // Once one name is missing, those below it are recorded without being tried.
        if (!walk.missing.empty()) {
            walk.missing.push_back(part.string());
            continue;
        }
        const int next = openFolderIn(walk.folder.get(), part.string(), walk.reached / part);
        if (next < 0) {
            walk.missing.push_back(part.string());
            continue;
        }
        walk.folder.reset(next);
        walk.reached /= part;
    }
    return walk;
}

// A failed fstat counts as a different file, so doubt is reported as a change.
bool sameFile(int first, int second) {
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

fs::path withLinksFollowed(const fs::path& path) {
    std::optional<fs::path> file = pathWithLinksFollowed(path);
    if (!file)
        throwFileError("follow the links of", path, ELOOP);
    return *file;
}

} // namespace

JudgedPlace::JudgedPlace(const fs::path& path, FinalLink finalLink) : named_(path) {
    const fs::path last = path.filename();
    // An empty last part, "." or ".." names no entry of its own that could be kept, so such a path
    // is followed whole even with FinalLink::keep.
    const bool keepLast = finalLink == FinalLink::keep && !last.empty() && last != "." && last != "..";
    file_ = keepLast ? withLinksFollowed(path.parent_path()) / last : withLinksFollowed(path);
    name_ = file_.filename().string();
    // A path such as "/" has no final name and so cannot be a file to write.
    if (name_.empty())
        throwFileError("write", file_, EISDIR);
    Walk walk = walkWithoutLinks(file_.parent_path());
    heldPath_ = std::move(walk.reached);
    held_ = std::move(walk.folder);
    missing_ = std::move(walk.missing);
}

JudgedPlace::FolderIdentity JudgedPlace::heldFolder() const {
    struct stat info {};
    if (::fstat(held_.get(), &info) != 0)
        throwFileError("look at", heldPath_, errno);
    return {heldPath_, info.st_dev, info.st_ino};
}

JudgedPlace JudgedPlace::again(const fs::path& file, const FolderIdentity& folder) {
    // Compares the paths as text only. For /data/a/b/f.txt and the folder /data it gives "a/b"; a
    // file directly in the folder gives ".", which the loop below drops.
    const fs::path below = file.parent_path().lexically_relative(folder.path);
    if (below.empty() || *below.begin() == ".." || file.filename().empty())
        throw PlaceChangedError(file.string() + " does not lie in the folder " + folder.path.string());
    JudgedPlace place;
    place.named_ = file;
    place.file_ = file;
    place.name_ = file.filename().string();
    Walk walk = walkWithoutLinks(folder.path);
    struct stat info {};
    // Device and inode together identify the folder, so another one put at the same path is
    // refused.
    if (!walk.missing.empty() || ::fstat(walk.folder.get(), &info) != 0 || info.st_dev != folder.device ||
        info.st_ino != folder.inode)
        throw PlaceChangedError("the folder " + folder.path.string() + " is no longer the one it was");
    place.heldPath_ = folder.path;
    place.held_ = std::move(walk.folder);
    for (const fs::path& part : below) {
        // These names may well exist already; reachFolder accepts both cases.
        if (!part.empty() && part != ".")
            place.missing_.push_back(part.string());
    }
    return place;
}

// Walks on a fresh descriptor and leaves held_ where it is, so it can be called repeatedly.
FileDescriptor JudgedPlace::reachFolder(Folders folders) const {
    Walk again = walkWithoutLinks(heldPath_);
    if (!again.missing.empty() || !sameFile(again.folder.get(), held_.get()))
        throw PlaceChangedError("the folder " + heldPath_.string() + " is no longer where it was");
    fs::path reached = heldPath_;
    for (const std::string& name : missing_) {
        reached /= name;
        // EEXIST is no failure, as the folder may have been there or been made meanwhile. The open
        // that follows still refuses a link or a plain file under that name.
        if (folders == Folders::make && ::mkdirat(again.folder.get(), name.c_str(), 0777) != 0 &&
            errno != EEXIST)
            throwFileError("create the folder", reached, errno);
        const int next = openFolderIn(again.folder.get(), name, reached);
        // openFolderIn returns a negative value only for ENOENT, so that code can be given
        // outright.
        if (next < 0)
            throw std::system_error(ENOENT, std::generic_category(), "open " + reached.string());
        again.folder.reset(next);
    }
    // The move is spelled out because a member of a local object is not moved by a plain return.
    return std::move(again.folder);
}

JudgedPlace::Open JudgedPlace::open(Folders folders) const {
    Open open{reachFolder(folders), std::nullopt};
    struct stat info {};
    if (::fstatat(open.folder.get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            throw PlaceChangedError(file_.string() + " is now a link");
        // The file stays unset when nothing stands under the name, which is how a caller tells a
        // new file from an existing one.
        open.file = info;
    } else if (errno != ENOENT) {
        throwFileError("look at", file_, errno);
    }
    return open;
}

std::optional<struct stat> JudgedPlace::standing() const {
    FileDescriptor folder;
    try {
        folder = reachFolder(Folders::existing);
    } catch (const std::system_error& missing) {
        // A missing folder means the file is missing too, so it gives an empty result; other
        // errors go on to the caller.
        if (missing.code() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw;
    }
    struct stat info {};
    // Unlike open(), this returns the details of a final link itself instead of throwing.
    if (::fstatat(folder.get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return info;
    if (errno != ENOENT)
        throwFileError("look at", file_, errno);
    return std::nullopt;
}

fs::path pathInOpenFolder(int folder, const std::string& name) {
    return pathOfOpenFile(folder) / name;
}

// The path leads to the open file even after a rename, but only in this process and while the
// descriptor stays open.
fs::path pathOfOpenFile(int fd) {
    return fs::path("/proc/self/fd") / std::to_string(fd);
}

} // namespace kestrune
