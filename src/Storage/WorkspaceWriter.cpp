/*
 * Puts a file into a workspace folder by filling an open descriptor first and giving the finished
 * content its name last. writeFile and copyFile open the judged place, choose the permissions and
 * pass `place` a callback that produces the bytes. `place` tries an unnamed file and falls back to
 * a named temporary when that way is not available. Replacing an existing file goes through a
 * RecordedTemporary, whose record exists before the temporary does, so removeLeftovers can find it
 * after a crash.
 */
#include "Storage/WorkspaceWriter.hpp"

#include "Storage/StagedCopy.hpp"
#include "Support/Files.hpp"
#include "Support/Uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

using Fill = std::function<void(int fd)>;

// The file being written: its name in its open folder, and its path for records and messages.
struct Target {
    // The descriptor and both references are borrowed: their owners must stay alive until `place`
    // returns.
    int folder;
    const std::string& name;
    const fs::path& path;
};

// The default reads errno at the call, so a caller that must run something first, such as close,
// saves the code and passes it.
[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeBytes(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwFileError("write", path);
        // write may take only a part: with 100 bytes left and 60 taken, the next round offers the
        // last 40.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void copyBytes(const fs::path& source, int to) {
    int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        throwFileError("open", source);
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved because close may overwrite errno.
            int error = errno;
            ::close(from);
            throwFileError("read", source, error);
        }
        // Zero bytes read is the end of the file; an empty source gives an empty copy.
        if (n == 0)
            break;
        try {
            writeBytes(to, std::string_view(buffer, static_cast<std::size_t>(n)), source);
        } catch (...) {
            ::close(from);
            throw;
        }
    }
    ::close(from);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
// 0755. With no file there, or something that is not a regular file, the fallback applies.
mode_t modeToKeep(const std::optional<struct stat>& file, mode_t fallback) {
    return file && S_ISREG(file->st_mode) ? file->st_mode & 07777 : fallback;
}

// Called before the content gets its final name. fchmod sets the exact mode, which the umask would
// have cut at creation, and fsync puts the bytes on disk so that a crash cannot show the name
// without them.
void finishContent(int fd, mode_t mode, const fs::path& target) {
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        throwFileError("write", target);
}

// A rename replaces a file in one step, but puts no file over a folder.
void makeRoomForFile(const Target& target) {
    // Links are not followed, so a link to a folder counts as a link and only a real folder is
    // removed, with everything in it.
    struct stat info {};
    if (::fstatat(target.folder, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode))
        fs::remove_all(pathInOpenFolder(target.folder, target.name));
}

// A temporary name beside the target that is recorded before it exists and forgotten once it is gone.
class RecordedTemporary {
  public:
    RecordedTemporary(const fs::path& records, const Target& target)
        : id_(makeLowercaseUuid()), folder_(target.folder), name_(".kestrune-copy-" + id_),
          path_(target.path.parent_path() / name_), record_(records / id_) {
        fs::create_directories(records);
        // The record's text is the temporary's full path, which removeLeftovers reads back.
        writeFileAtomically(record_, path_.string(), records);
    }
    // The file goes before its record; in the other order a crash in between would leave a
    // temporary that nothing points to. After a successful rename the name is already gone and
    // unlinkat finds nothing.
    ~RecordedTemporary() {
        ::unlinkat(folder_, name_.c_str(), 0);
        std::error_code ignored;
        fs::remove(record_, ignored);
    }
    RecordedTemporary(const RecordedTemporary&) = delete;
    RecordedTemporary& operator=(const RecordedTemporary&) = delete;

    const std::string& name() const { return name_; }
    const fs::path& path() const { return path_; }

  private:
    // Members are initialized in this order, and name_, path_ and record_ are built from the ones
    // before them.
    std::string id_;
    int folder_;
    std::string name_;
    fs::path path_;
    fs::path record_;
};

void renameOver(const RecordedTemporary& temporary, const Target& target) {
    makeRoomForFile(target);
    if (::renameat(target.folder, temporary.name().c_str(), target.folder, target.name.c_str()) != 0)
        throwFileError("replace", target.path);
}

// False when the file system makes no unnamed files (or /proc is missing to link one).
bool placeThroughUnnamedFile(const fs::path& records, const Target& target, mode_t mode, const Fill& fill) {
    // The file has no name until it is linked, so the kernel drops it if the process dies first.
    int fd = ::openat(target.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Nothing has been filled yet here, and `place` goes on with a named temporary.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        throwFileError("create a file in", target.path.parent_path());
    }
    try {
        fill(fd);
        finishContent(fd, mode, target.path);
        // The /proc entry is a link to the open file; AT_SYMLINK_FOLLOW makes linkat name that
        // file and not the entry itself.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        makeRoomForFile(target);
        if (::linkat(AT_FDCWD, self.c_str(), target.folder, target.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int failure = errno;
            // ENOENT can also mean that the target folder is gone, so only a missing /proc entry
            // leads to the fallback.
            if (failure == ENOENT && !fs::exists(self)) {
                ::close(fd);
                return false;
            }
            if (failure != EEXIST)
                throwFileError("link", target.path, failure);
            // The target name is taken and a link cannot replace it, so the same open file is
            // linked under a recorded name and renamed over the target.
            RecordedTemporary temporary(records, target);
            if (::linkat(AT_FDCWD, self.c_str(), target.folder, temporary.name().c_str(),
                         AT_SYMLINK_FOLLOW) != 0)
                throwFileError("link", temporary.path());
            renameOver(temporary, target);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return true;
}

void placeThroughNamedFile(const fs::path& records, const Target& target, mode_t mode, const Fill& fill) {
    RecordedTemporary temporary(records, target);
    // O_EXCL refuses a name that already exists, and 0600 keeps other users out until
    // finishContent sets the final mode.
    int fd = ::openat(target.folder, temporary.name().c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwFileError("create", temporary.path());
    try {
        fill(fd);
        finishContent(fd, mode, target.path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only at close, so this is checked before the old
    // file is replaced. It stands outside the try so that the descriptor is not closed twice.
    if (::close(fd) != 0)
        throwFileError("write", target.path);
    renameOver(temporary, target);
}

// `fill` may run twice, since the unnamed way can still give up after filling; it must produce the
// same bytes from the start on each call.
void place(const fs::path& records, const Target& target, mode_t mode, const Fill& fill) {
    if (!placeThroughUnnamedFile(records, target, mode, fill))
        placeThroughNamedFile(records, target, mode, fill);
}

} // namespace

WorkspaceWriter::WorkspaceWriter(const ZoriPaths& paths) : records_(paths.workspaceWritesDirectory()) {}

void WorkspaceWriter::writeFile(const JudgedPlace& judged, std::string_view bytes) const {
    // `open` owns the folder descriptor that the Target borrows, so it has to live until `place`
    // returns.
    const JudgedPlace::Open open = judged.open(JudgedPlace::Folders::make);
    place(records_, {open.folder.get(), judged.name(), judged.file()}, modeToKeep(open.file, 0644),
          [&](int fd) { writeBytes(fd, bytes, judged.file()); });
}

void WorkspaceWriter::copyFile(const fs::path& source, const JudgedPlace& target) const {
    const JudgedPlace::Open open = target.open(JudgedPlace::Folders::make);
    struct stat info {};
    // The mode comes from the source, not from the file replaced: a 0755 script copied over a 0644
    // file ends as 0755. stat follows links, as the open in copyBytes does.
    const mode_t mode =
        ::stat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_mode & 07777 : 0644;
    place(records_, {open.folder.get(), target.name(), target.file()}, mode,
          [&](int fd) { copyBytes(source, fd); });
}

void WorkspaceWriter::removeLeftovers(const ZoriPaths& paths) {
    const fs::path records = paths.workspaceWritesDirectory();
    std::error_code error;
    // A missing records folder sets `error`, which ends the loop before its first round.
    for (fs::directory_iterator it(records, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const fs::path record = it->path();
        std::error_code ignored;
        // A temporary of an atomic write is a record that was never completed, so the file it was
        // meant for had not been created; it is just removed.
        if (!isAtomicWriteTemporaryName(record.filename().string())) {
            try {
                // Only a name of ours is ever removed, whatever the record says.
                const fs::path temporary = readFileIfExists(record).value_or("");
                // symlink_status does not follow links, so a link or a folder bearing such a name
                // stays.
                if (isStagingCopyName(temporary.filename().string()) &&
                    fs::is_regular_file(fs::symlink_status(temporary, ignored)))
                    fs::remove(temporary, ignored);
            } catch (const std::exception&) {
                // A record that cannot be read is kept for the next start.
                continue;
            }
        }
        fs::remove(record, ignored);
    }
}

} // namespace kestrune
