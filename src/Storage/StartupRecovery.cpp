#include "Storage/StartupRecovery.hpp"

#include "Storage/SessionStore.hpp"
#include "Storage/StagedCopy.hpp"
#include "Storage/StagedMove.hpp"
#include "Storage/WorkspaceWriter.hpp"
#include "Support/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    bool isFolder;
};

// Read with readdir, so only the names that look like ours cost a stat; symbolic links are not folders.
std::vector<Entry> entriesOf(const fs::path& folder) {
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        entries.push_back({std::string(name), isFolder});
    }
    ::closedir(dir);
    return entries;
}

bool isOurs(std::string_view name) {
    return isStagingCopyName(name) || isAtomicWriteTemporaryName(name);
}

// Runs under the agent home's lock. Every temporary file of ours changed by `changedBy` (all of them
// when null: nothing of this run writes yet) is a leftover, however recent; one changed since is a
// write of this run in progress and is left alone.
class Sweep {
  public:
    Sweep(fs::path discarded, std::optional<timespec> changedBy = std::nullopt, std::stop_token stop = {})
        : discarded_(std::move(discarded)), changedBy_(changedBy), stop_(std::move(stop)) {}

    // Clears our leftovers in `folder` and in the folders down to `depth` levels below it. True when a
    // move was finished in `folder` itself, which may have emptied it.
    bool clear(const fs::path& folder, int depth) const {
        bool moved = false;
        for (const auto& entry : entriesOf(folder)) {
            if (stop_.stop_requested())
                return moved;
            fs::path path = folder / entry.name;
            if (entry.isFolder && StagedMove::isInterruptedMoveName(entry.name)) {
                if (isLeftover(path)) {
                    StagedMove::finishInterruptedMove(path, discarded_);
                    moved = true;
                }
            } else if (isOurs(entry.name)) {
                std::error_code ignored;
                if (isLeftover(path))
                    fs::remove_all(path, ignored);
            } else if (entry.isFolder && depth > 0) {
                clear(path, depth - 1);
            }
        }
        return moved;
    }

  private:
    bool isLeftover(const fs::path& path) const {
        if (!changedBy_)
            return true;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return false;
        const timespec& changed = info.st_ctim;
        return changed.tv_sec < changedBy_->tv_sec ||
               (changed.tv_sec == changedBy_->tv_sec && changed.tv_nsec <= changedBy_->tv_nsec);
    }

    fs::path discarded_;
    std::optional<timespec> changedBy_;
    std::stop_token stop_;
};

} // namespace

RecoveryStart RecoveryStart::touching(const fs::path& file) {
    struct stat info {};
    if (::utimensat(AT_FDCWD, file.c_str(), nullptr, 0) == 0 && ::stat(file.c_str(), &info) == 0)
        return {info.st_ctim};
    // A second back on the clock: nothing of this run can be dated before that.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    --now.tv_sec;
    return {now};
}

void recoverStorageAtStart(const ZoriPaths& paths) {
    try {
        fs::path trash = paths.deletedSessionsDirectory();
        Sweep sweep(trash);
        // Restores cut short first: their items sit in trash groups, which are emptied after this.
        for (const auto& group : entriesOf(trash)) {
            if (group.isFolder)
                sweep.clear(trash / group.name, 0);
        }
        for (const auto& folder :
             {paths.sessionsDirectory(), paths.home(), paths.memoryDirectory(), paths.appSupportDirectory()})
            sweep.clear(folder, 0);
        WorkspaceWriter::removeLeftovers(paths);
    } catch (const std::exception&) {
        // Whatever could not be cleared now waits for the next start.
    }
}

bool recoverSessionFolders(const ZoriPaths& paths, RecoveryStart start, std::stop_token stop) {
    try {
        const fs::path sessions = paths.sessionsDirectory();
        Sweep sweep(paths.deletedSessionsDirectory(), start.changedBy, stop);
        for (const auto& project : entriesOf(sessions)) {
            if (stop.stop_requested())
                return false;
            if (!project.isFolder || project.name.starts_with('.'))
                continue;
            // Sessions and the folders directly in them (rewind keeps its temporaries in its own
            // top folder). A delete finished here may have taken the project's last session.
            if (sweep.clear(sessions / project.name, 2))
                SessionStore::removeFolderIfEmpty(sessions / project.name);
        }
        return !stop.stop_requested();
    } catch (const std::exception&) {
        // Whatever could not be cleared now waits for the next start.
        return false;
    }
}

} // namespace kestrune
