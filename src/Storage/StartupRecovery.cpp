#include "Storage/StartupRecovery.hpp"

#include "Storage/SessionStore.hpp"
#include "Storage/StagedCopy.hpp"
#include "Storage/StagedMove.hpp"
#include "Storage/WorkspaceWriter.hpp"
#include "Support/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// Runs under the agent home's lock, before anything of this process writes: every temporary file of
// ours it finds is a leftover, however recent.
class Sweep {
  public:
    explicit Sweep(fs::path discarded) : discarded_(std::move(discarded)) {}

    // Clears our leftovers in `folder` and in the folders down to `depth` levels below it. True when a
    // move was finished in `folder` itself, which may have emptied it.
    bool clear(const fs::path& folder, int depth) const {
        bool moved = false;
        for (const auto& entry : entriesOf(folder)) {
            fs::path path = folder / entry.name;
            if (entry.isFolder && StagedMove::isInterruptedMoveName(entry.name)) {
                StagedMove::finishInterruptedMove(path, discarded_);
                moved = true;
            } else if (isStagingCopyName(entry.name) || isAtomicWriteTemporaryName(entry.name)) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            } else if (entry.isFolder && depth > 0) {
                clear(path, depth - 1);
            }
        }
        return moved;
    }

  private:
    fs::path discarded_;
};

} // namespace

void recoverStorageAtStart(const ZoriPaths& paths, EarlierRun earlier) {
    try {
        fs::path trash = paths.deletedSessionsDirectory();
        Sweep sweep(trash);
        // Restores cut short first: their items sit in trash groups, which are emptied after this.
        for (const auto& group : entriesOf(trash)) {
            if (group.isFolder)
                sweep.clear(trash / group.name, 0);
        }
        fs::path sessions = paths.sessionsDirectory();
        if (earlier == EarlierRun::mayHaveCrashed) {
            for (const auto& project : entriesOf(sessions)) {
                if (!project.isFolder || project.name.starts_with('.'))
                    continue;
                // Sessions and the folders directly in them (rewind keeps its temporaries in its own
                // top folder). A delete finished here may have taken the project's last session.
                if (sweep.clear(sessions / project.name, 2))
                    SessionStore::removeFolderIfEmpty(sessions / project.name);
            }
        }
        for (const auto& folder :
             {sessions, paths.home(), paths.memoryDirectory(), paths.appSupportDirectory()})
            sweep.clear(folder, 0);
        WorkspaceWriter::removeLeftovers(paths);
    } catch (const std::exception&) {
        // Whatever could not be cleared now waits for the next start.
    }
}

} // namespace kestrune
