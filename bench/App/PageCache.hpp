#pragma once

// Cold opens for the app's figures: a file the program reads has to come from the disk, not memory.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace kestrune::figures {

// Takes every file under `root` out of the page cache, so the next read comes from the disk. Written
// pages are flushed first: a dirty page stays cached whatever it is advised.
inline void dropFromPageCache(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace kestrune::figures
