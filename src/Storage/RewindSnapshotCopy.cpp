/*
 * Fills a fork's rewind folder from the source's, by hard links or, failing that, by copies. The
 * `written` folder is taken whole, prompts in the fork's range get new numbers, and other entries
 * are skipped.
 */
#include "Storage/RewindSnapshotCopy.hpp"

#include "Storage/RewindRecord.hpp"
#include "Storage/RewindSnapshotName.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

void shareOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
    if (!error)
        return;
    // The plain copy does not overwrite, so files left by half-done linking would make it fail.
    fs::remove_all(to, error);
    fs::copy(from, to, fs::copy_options::recursive, error);
    if (error)
        fs::remove_all(to, error);
}

} // namespace

void copyRewindSnapshots(const fs::path& sourceRewind, const fs::path& forkRewind, std::int64_t firstPrompt,
                         std::int64_t promptCount) {
    std::error_code error;
    if (!fs::is_directory(sourceRewind, error))
        return;
    fs::create_directories(forkRewind, error);
    for (fs::directory_iterator it(sourceRewind, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "written") {
            shareOrCopy(it->path(), forkRewind / name);
            continue;
        }
        const std::optional<std::int64_t> index = rewindPromptIndex(name);
        // With firstPrompt 3 and promptCount 2, prompt 4 becomes 1, while 5 is skipped because 5 -
        // 3 is not below 2.
        if (!index || *index < firstPrompt || *index - firstPrompt >= promptCount)
            continue;
        const fs::path prompt = forkRewind / std::to_string(*index - firstPrompt);
        shareOrCopy(it->path(), prompt);
        // The record is written anew rather than shared: it names its prompt by the fork's number.
        const fs::path record = prompt / "meta.json";
        if (std::optional<RewindRecord> copied = readRewindRecord(record)) {
            copied->promptIndex = *index - firstPrompt;
            std::error_code ignored;
            // Drops only the fork's link, so the source's record keeps its number. Should the
            // write then fail, the fork has no record rather than one with the wrong number.
            fs::remove(record, ignored);
            writeRewindRecord(forkRewind, record, *copied);
        }
    }
}

} // namespace kestrune
