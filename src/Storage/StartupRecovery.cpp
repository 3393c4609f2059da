#include "Storage/StartupRecovery.hpp"

#include "Storage/SessionStore.hpp"
#include "Storage/StagedCopy.hpp"
#include "Storage/StagedMove.hpp"
#include "Support/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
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

class Sweep {
  public:
    Sweep(Date startedAt, fs::path discarded) : startedAt_(startedAt), discarded_(std::move(discarded)) {}

    // Clears our leftovers in `folder` and in the folders down to `depth` levels below it. True when a
    // move was finished in `folder` itself, which may have emptied it.
    bool clear(const fs::path& folder, int depth) const {
        bool moved = false;
        for (const auto& entry : entriesOf(folder)) {
            fs::path path = folder / entry.name;
            if (entry.isFolder && StagedMove::isInterruptedMoveName(entry.name)) {
                if (isStale(path)) {
                    StagedMove::finishInterruptedMove(path, discarded_);
                    moved = true;
                }
            } else if (isStagingCopyName(entry.name) || isAtomicWriteTemporaryName(entry.name)) {
                if (isStale(path)) {
                    std::error_code ignored;
                    fs::remove_all(path, ignored);
                }
            } else if (entry.isFolder && depth > 0) {
                clear(path, depth - 1);
            }
        }
        return moved;
    }

  private:
    // Left by an earlier run: anything this process writes is newer than its start.
    bool isStale(const fs::path& path) const {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return false;
        auto modified =
            std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec};
        return modified < startedAt_.time_since_epoch();
    }

    Date startedAt_;
    fs::path discarded_;
};

} // namespace

Date processStartTime() {
    // Field 22 of /proc/self/stat is the start in clock ticks since boot; the command name before it
    // may hold spaces and parentheses, so fields are counted from the last ")".
    std::ifstream file("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return Date{};
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; number < 22 && fields >> field; ++number) {
    }
    unsigned long long ticks = 0;
    timespec boot{};
    long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> ticks) || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return Date{};
    auto sinceBoot = std::chrono::seconds{boot.tv_sec} + std::chrono::nanoseconds{boot.tv_nsec};
    auto startedSinceBoot =
        std::chrono::milliseconds{ticks * 1000 / static_cast<unsigned long long>(ticksPerSecond)};
    auto age = std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot) - startedSinceBoot;
    // The margin keeps clock steps and tick rounding from ever putting the start after a write of ours.
    return currentDate() - age - std::chrono::seconds{1};
}

void recoverStorageAtStart(const ZoriPaths& paths, Date startedAt) {
    try {
        fs::path trash = paths.deletedSessionsDirectory();
        Sweep sweep(startedAt, trash);
        // Restores cut short first: their items sit in trash groups, which are emptied after this.
        for (const auto& group : entriesOf(trash)) {
            if (group.isFolder)
                sweep.clear(trash / group.name, 0);
        }
        fs::path sessions = paths.sessionsDirectory();
        for (const auto& project : entriesOf(sessions)) {
            if (!project.isFolder || project.name.starts_with('.'))
                continue;
            // Sessions and the folders directly in them (rewind keeps its temporaries in its own top
            // folder). A delete finished here may have taken the project's last session.
            if (sweep.clear(sessions / project.name, 2))
                SessionStore::removeFolderIfEmpty(sessions / project.name);
        }
        for (const auto& folder :
             {sessions, paths.home(), paths.memoryDirectory(), paths.appSupportDirectory()})
            sweep.clear(folder, 0);
    } catch (const std::exception&) {
        // Whatever could not be cleared now waits for the next start.
    }
}

} // namespace kestrune
