/*
 * Opens a path for reading only if it is a regular file, and reads it in pieces or to its end.
 * Both constructors go through open(), which differs only in the flags that decide whether a link
 * is followed. The descriptor belongs to the object, and its read position is shared by readSome,
 * readRest and whoever uses descriptor().
 */
#include "Support/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrune {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a link";
    return "not a regular file";
}

} // namespace

// The message is built in the base class before `kind` is moved into the member. A kind that does
// not start with "a " is worded as "not a regular file".
NotRegularFileError::NotRegularFileError(const std::filesystem::path& path, std::string kind, bool isLink)
    : std::runtime_error(path.string() + " is " + (kind.starts_with("a ") ? kind : "not a regular file")),
      kind(std::move(kind)), isLink(isLink) {}

RegularFile::RegularFile(const std::filesystem::path& path) : path_(path) {
    open(AT_FDCWD, path.c_str(), 0, 0);
}

RegularFile::RegularFile(int folder, const std::string& name, const std::filesystem::path& path)
    : path_(path) {
    open(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, O_NOFOLLOW);
}

void RegularFile::open(int folder, const char* name, int statFlags, int openFlags) {
    // Checked before opening, so a device is never opened at all; checked again on the open file, in
    // case the path was replaced in between. O_NONBLOCK keeps that open from waiting for a pipe's writer.
    struct stat info {};
    if (::fstatat(folder, name, &info, statFlags) != 0)
        throw std::system_error(errno, std::generic_category(), "open " + path_.string());
    if (!S_ISREG(info.st_mode))
        throw NotRegularFileError(path_, kindOf(info.st_mode), S_ISLNK(info.st_mode));
    fd_ = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | openFlags);
    // The name became a link after the check above; O_NOFOLLOW makes the open fail with ELOOP,
    // reported like a link found by the check.
    if (fd_ < 0 && errno == ELOOP && (openFlags & O_NOFOLLOW))
        throw NotRegularFileError(path_, "a link", true);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path_.string());
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw NotRegularFileError(path_, kindOf(info.st_mode));
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t RegularFile::readSome(std::string& into, std::size_t count) {
    std::size_t start = into.size();
    into.resize(start + count);
    ssize_t n;
    do {
        n = ::read(fd_, into.data() + start, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int error = errno;
        // A failed read leaves the caller's text as it was.
        into.resize(start);
        throw std::system_error(error, std::generic_category(), "read " + path_.string());
    }
    // Cuts off the unused room: 10 bytes held, 100 asked and 30 read leave 40.
    into.resize(start + static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

std::string RegularFile::readRest() {
    std::string content;
    // The size at opening only saves reallocations; the loop ends at a read of 0 bytes, so a file
    // that has grown or shrunk since is read to its actual end.
    content.reserve(static_cast<std::size_t>(size_));
    while (readSome(content, 1 << 16) > 0) {
    }
    return content;
}

std::string readRegularFile(const std::filesystem::path& path) {
    return RegularFile(path).readRest();
}

} // namespace kestrune
