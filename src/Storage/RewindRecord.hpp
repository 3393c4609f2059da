#pragma once

#include "Support/JudgedPlace.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Where a file was judged when its snapshot was taken: the file with its links followed then, and the
// folder held for it. A restore reaches the same folder again or refuses.
struct RewindPlace {
    std::string file;
    JudgedPlace::FolderIdentity folder;
};

// A file as a session's write left it: what tells the file the session made from one put in its place.
struct WrittenFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    static WrittenFile of(const struct stat& info);
    bool operator==(const WrittenFile&) const = default;
};

// A prompt's `rewind/<n>/meta.json`. `places` is absent from records made before it was kept; a path
// without a place is restored as such records always were.
struct RewindRecord {
    std::int64_t promptIndex = 0;
    double createdAt = 0;
    std::string userPreview;
    // Relative paths (see rewindRelativePath) in the order of their first write.
    std::vector<std::string> paths;
    // By relative path.
    std::map<std::string, RewindPlace> places;
};

// None when the file is missing or any key holds something else than it should.
std::optional<RewindRecord> readRewindRecord(const std::filesystem::path& file);
// Staged in `rewind`, the one folder where a crash can leave a temporary file of the store's. A failed
// write is dropped: a missing record costs the listing its preview and the restore its paths.
void writeRewindRecord(const std::filesystem::path& rewind, const std::filesystem::path& file,
                       const RewindRecord& record);

// `rewind/written/<snapshot name>`: the file as the session's last write or restore left it. None when
// missing or unreadable.
std::optional<WrittenFile> readWrittenFile(const std::filesystem::path& file);
// Staged in `rewind`; a failed write is dropped (the file then counts as not the session's).
void writeWrittenFile(const std::filesystem::path& rewind, const std::filesystem::path& file,
                      const WrittenFile& written);

} // namespace kestrune
