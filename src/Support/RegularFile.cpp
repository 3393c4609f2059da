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
    return "not a regular file";
}

} // namespace

NotRegularFileError::NotRegularFileError(const std::filesystem::path& path, std::string kind)
    : std::runtime_error(path.string() + " is " + (kind.starts_with("a ") ? kind : "not a regular file")),
      kind(std::move(kind)) {}

RegularFile::RegularFile(const std::filesystem::path& path) : path_(path) {
    // Checked before opening, so a device is never opened at all; checked again on the open file, in
    // case the path was replaced in between. O_NONBLOCK keeps that open from waiting for a pipe's writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    if (!S_ISREG(info.st_mode))
        throw NotRegularFileError(path, kindOf(info.st_mode));
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw NotRegularFileError(path, kindOf(info.st_mode));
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
        into.resize(start);
        throw std::system_error(error, std::generic_category(), "read " + path_.string());
    }
    into.resize(start + static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

std::string RegularFile::readRest() {
    std::string content;
    content.reserve(static_cast<std::size_t>(size_));
    while (readSome(content, 1 << 16) > 0) {
    }
    return content;
}

std::string readRegularFile(const std::filesystem::path& path) {
    return RegularFile(path).readRest();
}

} // namespace kestrune
