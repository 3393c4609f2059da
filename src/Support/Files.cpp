/*
 * Reads, replaces and appends to files through POSIX calls, and works out home and normalized
 * paths. A replacement is written to a temporary file and renamed over the target, so a reader
 * opening the path finds either the old content or the new. Failed reads and writes throw
 * std::system_error, while a missing file reads as nullopt. Path normalization works on the text
 * alone, after tilde expansion, which in turn looks up the home folder.
 */
#include "Support/Files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace kestrune {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, std::string_view bytes, const std::string& what) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes: if 6 of 10 go out, the next call starts at
        // offset 6 with the remaining 4. A signal that interrupts it before any byte is taken
        // leads to a retry.
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(what);
        }
        written += static_cast<std::size_t>(n);
    }
}

mode_t existingModeOr(const fs::path& path, mode_t fallback) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return fallback;
}

// The last byte of the file, or nullopt when it is empty or unreadable.
std::optional<char> lastByte(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return std::nullopt;
    char byte = 0;
    if (::pread(fd, &byte, 1, info.st_size - 1) != 1)
        return std::nullopt;
    return byte;
}

// The writer and isAtomicWriteTemporaryName both use these two constants, so the names made and
// the names recognised stay in step. mkstemp needs the six X at the very end.
constexpr std::string_view temporaryMarker = ".tmp-";
constexpr std::string_view temporaryTemplate = "XXXXXX";

// The temporary folder must be on the same filesystem as path, since rename cannot cross from one
// to another.
void writeThroughTemporary(const fs::path& path, std::string_view bytes, std::optional<fs::perms> mode,
                           const fs::path& temporaryFolder) {
    if (fs::path folder = path.parent_path(); !folder.empty())
        fs::create_directories(folder);
    // For defaults.json this builds .defaults.json.tmp-XXXXXX.
    std::string name = "." + path.filename().string();
    name += temporaryMarker;
    name += temporaryTemplate;
    std::string templ = (temporaryFolder / name).string();
    // mkstemp writes the chosen letters into its argument, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        throwErrno("create temporary file for " + path.string());
    std::string tempPath(buffer.data());
    try {
        // mkstemp creates 0600: set the asked mode, else the replaced file's, else the usual one.
        mode_t wanted = mode ? static_cast<mode_t>(*mode) : existingModeOr(path, 0644);
        // Set on the descriptor before the rename, so the file never appears under its final name
        // with other permissions. Unlike a mode given to open, this one is not reduced by the
        // umask.
        if (::fchmod(fd, wanted) != 0)
            throwErrno("set permissions of " + path.string());
        writeAll(fd, bytes, "write " + path.string());
        // Content has to reach the disk before the rename; otherwise a crash could leave the final
        // name on an empty or partial file.
        if (::fsync(fd) != 0)
            throwErrno("sync " + path.string());
        if (::close(fd) != 0) {
            // Cleared before throwing, so the handler below does not close the same number again,
            // which another thread may have been given by then.
            fd = -1;
            throwErrno("close " + path.string());
        }
        fd = -1;
        if (::rename(tempPath.c_str(), path.c_str()) != 0)
            throwErrno("replace " + path.string());
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempPath.c_str());
        throw;
    }
}

} // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes, std::optional<fs::perms> mode) {
    writeThroughTemporary(path, bytes, mode, path.parent_path());
}

// Only path's own folder is created on the way, so temporaryFolder has to exist already.
void writeFileAtomically(const fs::path& path, std::string_view bytes, const fs::path& temporaryFolder) {
    writeThroughTemporary(path, bytes, std::nullopt, temporaryFolder);
}

bool isAtomicWriteTemporaryName(std::string_view name) {
    // 5 + 6 = 11 characters, so the shortest accepted name has 13, such as .a.tmp-Ab12Cd.
    std::size_t suffix = temporaryMarker.size() + temporaryTemplate.size();
    // A leading dot, at least one character of the file's own name, then the marker and mkstemp's letters.
    if (name.size() < 2 + suffix || name.front() != '.')
        return false;
    if (name.substr(name.size() - suffix, temporaryMarker.size()) != temporaryMarker)
        return false;
    std::string_view letters = name.substr(name.size() - temporaryTemplate.size());
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::optional<std::string> readFileIfExists(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno("open " + path.string());
    }
    std::string content;
    struct stat info {};
    // The size is only a hint for reserving memory. Reading goes on until read returns 0, so a
    // file that grows or reports size 0 is still taken whole.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close may overwrite errno, and the exception has to carry the reason the read
            // failed.
            int saved = errno;
            ::close(fd);
            errno = saved;
            throwErrno("read " + path.string());
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

void appendLine(const fs::path& path, std::string_view line, bool createFolders) {
    fs::path folder = path.parent_path();
    if (createFolders && !folder.empty())
        fs::create_directories(folder);
    // Opened for reading as well because lastByte looks at the end of the file; O_APPEND sends
    // each write to the current end.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throwErrno("open " + path.string());
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    std::string data;
    // Completes an unterminated last line first: a file holding "a" becomes "a", newline, "b",
    // newline when "b" is appended.
    if (auto last = lastByte(fd); last && *last != '\n')
        data += '\n';
    data += line;
    data += '\n';
    try {
        writeAll(fd, data, "append " + path.string());
    } catch (...) {
        // A full disk takes part of a line: the file goes back to what it held, so the next line does
        // not start in the middle of a torn one.
        if (sized) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size);
        }
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

bool folderIsGone(const fs::path& folder) {
    std::error_code error;
    // A regular file in the folder's place counts as gone. A permission error does not, since the
    // folder may still be there.
    return !fs::is_directory(folder, error) && error != std::errc::permission_denied;
}

fs::path userHomeDirectory() {
    if (auto home = environmentValue("HOME"))
        return *home;
    if (passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

fs::path expandTilde(std::string_view path) {
    if (path == "~")
        return userHomeDirectory();
    // Only the caller's own home is expanded; a form such as ~name stays as it is.
    if (path.starts_with("~/"))
        return userHomeDirectory() / std::string(path.substr(2));
    return fs::path(std::string(path));
}

// Symbolic links are not resolved and the path need not exist. "/a/./b//../c/" gives "/a/c", and
// an empty path gives ".".
std::string standardizedPath(std::string_view path) {
    std::string expanded = expandTilde(path).string();
    bool absolute = !expanded.empty() && expanded.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= expanded.size()) {
        std::size_t end = expanded.find('/', start);
        if (end == std::string::npos)
            end = expanded.size();
        std::string piece = expanded.substr(start, end - start);
        if (piece.empty() || piece == ".") {
        } else if (piece == "..") {
            // ".." cancels the part before it. With nothing to cancel, a relative path keeps it,
            // so "../x/.." gives "..", while an absolute path drops it, so "/.." gives "/".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(piece);
        } else {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    // Reached when every part of a relative path cancelled out, as in "a/..".
    if (out.empty())
        out = absolute ? "/" : ".";
    return out;
}

} // namespace kestrune
