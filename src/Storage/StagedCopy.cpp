#include "Storage/StagedCopy.hpp"

#include "Support/Uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stagingPrefix = ".kestrune-copy-";

fs::path stagingPath(const fs::path& folder) {
    return folder / (std::string(stagingPrefix) + makeLowercaseUuid());
}

[[noreturn]] void throwErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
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

// Copies the content and permissions of `source` into the open file `to`.
void copyContent(const fs::path& source, int to) {
    int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        throwErrno("open", source);
    struct stat info {};
    bool ok = ::fstat(from, &info) == 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t written = 0; ok && written < n;) {
            ssize_t step = ::write(to, buffer + written, static_cast<std::size_t>(n - written));
            if (step < 0 && errno != EINTR)
                ok = false;
            else if (step > 0)
                written += step;
        }
    }
    int saved = errno;
    ::close(from);
    errno = saved;
    if (!ok || ::fchmod(to, info.st_mode & 07777) != 0 || ::fsync(to) != 0)
        throwErrno("copy", source);
}

// Nothing named stands in the target's folder until the copy is whole. False when the file system
// cannot make unnamed files (or /proc is missing to link one), so another way must be taken.
bool linkUnnamedCopy(const fs::path& source, const fs::path& target) {
    int fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        throwErrno("create a file in", target.parent_path());
    }
    try {
        copyContent(source, fd);
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        clearFolderAt(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            int failure = errno;
            if (failure == ENOENT && !fs::exists(self)) {
                ::close(fd);
                return false;
            }
            errno = failure;
            if (failure != EEXIST)
                throwErrno("link", target);
            // A link cannot replace a file; a second name, renamed over it at once, can.
            fs::path staging = stagingPath(target.parent_path());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staging.c_str(), AT_SYMLINK_FOLLOW) != 0)
                throwErrno("link", staging);
            std::error_code error;
            fs::rename(staging, target, error);
            if (error) {
                std::error_code ignored;
                fs::remove(staging, ignored);
                throw fs::filesystem_error("replace", staging, target, error);
            }
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return true;
}

} // namespace

void copyIntoPlace(const fs::path& source, const fs::path& target, fs::copy_options options) {
    copyThroughStaging(stagingPath(target.parent_path()), target, [&](const fs::path& staging) {
        fs::copy(source, staging, options | fs::copy_options::recursive);
    });
}

void copyFileIntoPlace(const fs::path& source, const fs::path& target, const fs::path& stagingFolder) {
    if (!onSameFileSystem(stagingFolder, target.parent_path())) {
        if (!linkUnnamedCopy(source, target))
            copyIntoPlace(source, target);
        return;
    }
    copyThroughStaging(stagingPath(stagingFolder), target,
                       [&](const fs::path& staging) { fs::copy_file(source, staging); });
}

bool isStagingCopyName(std::string_view name) {
    return name.starts_with(stagingPrefix);
}

} // namespace kestrune
