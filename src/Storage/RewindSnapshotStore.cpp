#include "Storage/RewindSnapshotStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/RewindRecord.hpp"
#include "Storage/RewindSnapshotName.hpp"
#include "Storage/StagedCopy.hpp"
#include "Support/Files.hpp"
#include "Support/LinkPath.hpp"
#include "Support/RegularFile.hpp"
#include "Support/Text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t previewCharacters = 240;

struct PromptFolder {
    std::int64_t index;
    fs::path folder;
};

std::optional<std::vector<PromptFolder>> promptFolders(const fs::path& rewind) {
    std::error_code error;
    fs::directory_iterator it(rewind, error);
    if (error)
        return std::nullopt;
    std::vector<PromptFolder> folders;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return std::nullopt;
        if (auto index = rewindPromptIndex(it->path().filename().string()))
            folders.push_back({*index, it->path()});
    }
    return folders;
}

fs::path promptFolder(const fs::path& rewind, std::int64_t index) {
    return rewind / std::to_string(index);
}

// Where a file snapshotted before its place was kept goes back: judged now, its folders' links
// followed, never leading out of the workspace for a file that was in it.
JudgedPlace placeJudgedNow(const std::string& path, const std::string& cwd) {
    if (path.starts_with('/'))
        return JudgedPlace(path, JudgedPlace::FinalLink::keep);
    JudgedPlace place(fs::path(cwd) / path, JudgedPlace::FinalLink::keep);
    const std::optional<fs::path> workspace = pathWithLinksFollowed(cwd);
    const fs::path inside = workspace ? place.file().lexically_relative(*workspace) : fs::path();
    if (inside.empty() || *inside.begin() == "..")
        throw PlaceChangedError("a link on the way now leads out of the workspace");
    return place;
}

// Where a snapshotted file goes back: the folder it was judged in when its snapshot was taken, reached
// again without following a link, or nowhere.
JudgedPlace restorePlace(const std::string& path, const std::string& cwd,
                         const std::optional<RewindPlace>& kept) {
    return kept ? JudgedPlace::again(kept->file, kept->folder) : placeJudgedNow(path, cwd);
}

// Why something standing where a file goes back is left alone; none when it may go.
std::optional<std::string> reasonToLeave(const struct stat& standing) {
    if (S_ISDIR(standing.st_mode))
        return "a folder stands there now";
    if (S_ISLNK(standing.st_mode))
        return "a link stands there now";
    if (!S_ISREG(standing.st_mode))
        return "something other than a file stands there now";
    return std::nullopt;
}

struct Removal {
    bool removed = false;
    std::optional<std::string> leftBecause;
};

// Removes the file a prompt made, only while it is the one the session left there (`made`); a record
// from before the session's files were kept (`madeKnown` false) lets any regular file go.
Removal removeMadeFile(const JudgedPlace& place, const std::optional<WrittenFile>& made, bool madeKnown) {
    const std::optional<struct stat> standing = place.standing();
    if (!standing)
        return {};
    if (std::optional<std::string> reason = reasonToLeave(*standing))
        return {false, std::move(reason)};
    if (madeKnown && (!made || WrittenFile::of(*standing) != *made))
        return {false, "not the file this session left there"};
    const JudgedPlace::Open open = place.open(JudgedPlace::Folders::existing);
    if (::unlinkat(open.folder.get(), place.name().c_str(), 0) != 0)
        throw fs::filesystem_error("remove", place.file(), std::error_code(errno, std::generic_category()));
    return {true, std::nullopt};
}

fs::path writtenFile(const fs::path& rewind, const std::string& relative) {
    return rewind / "written" / rewindSnapshotName(relative);
}

} // namespace

RewindRestoreError::RewindRestoreError(RewindRestore done, std::vector<Failure> failed)
    : std::runtime_error([&] {
          std::string message = "Could not restore " + std::to_string(failed.size()) +
                                (failed.size() == 1 ? " file: " : " files: ");
          for (std::size_t i = 0; i < failed.size(); ++i)
              message += (i ? "; " : "") + failed[i].path + " (" + failed[i].reason + ")";
          if (!done.left.empty())
              message += ". " + leftAlone(done.left);
          return message;
      }()),
      restored(std::move(done.restored)), left(std::move(done.left)), failed(std::move(failed)) {}

RewindSnapshotStore::RewindSnapshotStore(std::shared_ptr<Clock> clock, ZoriPaths paths)
    : clock_(std::move(clock)), paths_(std::move(paths)), workspaceWriter_(paths_) {}

fs::path RewindSnapshotStore::rewindFolder(const std::string& sessionId, const std::string& cwd) const {
    return paths_.sessionDirectory(cwd, sessionId) / "rewind";
}

void RewindSnapshotStore::beginPrompt(const std::string& sessionId, const std::string& cwd,
                                      std::int64_t promptIndex, const std::string& promptText) {
    std::lock_guard lock(mutex_);
    activePrompts_[sessionId] = ActivePrompt{cwd,
                                             promptIndex,
                                             secondsSinceEpoch(clock_->now()),
                                             graphemePrefix(promptText, previewCharacters),
                                             {}};
    lastPromptSessionId_ = sessionId;
    try {
        // A folder already there holds an abandoned prompt of that number (a rewind or "/new" cut short
        // before it was pruned, or a prompt whose line never reached the history): restoring from it
        // would put content back that this prompt never saw. The prompt's own folder waits for its
        // first snapshot.
        std::error_code ignored;
        fs::remove_all(promptFolder(rewindFolder(sessionId, cwd), promptIndex), ignored);
    } catch (const std::exception&) {
        // Snapshots are a convenience; a prompt goes ahead without them.
    }
}

RewindSnapshotStore::ActivePrompt*
RewindSnapshotStore::activePromptOf(const std::optional<std::string>& sessionId, std::string& session) {
    const std::optional<std::string>& named = sessionId ? sessionId : lastPromptSessionId_;
    if (!named)
        return nullptr;
    auto active = activePrompts_.find(*named);
    if (active == activePrompts_.end())
        return nullptr;
    session = *named;
    return &active->second;
}

void RewindSnapshotStore::snapshotBeforeWrite(const std::optional<std::string>& sessionId,
                                              const std::optional<std::string>& cwd,
                                              const std::string& path) {
    std::lock_guard lock(mutex_);
    std::string session;
    ActivePrompt* active = activePromptOf(sessionId, session);
    if (!active)
        return;
    ActivePrompt& current = *active;
    if (sessionId && cwd)
        current.cwd = *cwd;
    const std::string& folder = current.cwd;
    std::string standardized = standardizedPath(path);
    // Only files are snapshotted: the file tool writes nothing else, and a rewind that put a whole folder
    // back would first remove everything in it.
    if (std::error_code ignored; fs::is_directory(standardized, ignored))
        return;
    if (!current.snapshottedPaths.insert(standardized).second)
        return;

    try {
        fs::path rewind = rewindFolder(session, folder);
        fs::path prompt = promptFolder(rewind, current.index);
        fs::path files = prompt / "files";
        std::error_code ignored;
        fs::create_directories(files, ignored);
        std::string relative = rewindRelativePath(standardized, folder);
        std::string name = rewindSnapshotName(relative);
        fs::path copy = files / name;
        fs::path marker = files / (name + std::string(rewindMissingSuffix));
        // The file itself, never where a link put in its place leads; its folder is where a restore
        // goes back to.
        std::optional<RewindPlace> place;
        try {
            const JudgedPlace original(standardized, JudgedPlace::FinalLink::keep);
            place = RewindPlace{original.file().string(), original.heldFolder()};
            if (fs::exists(standardized, ignored)) {
                fs::remove_all(marker, ignored);
                try {
                    const JudgedPlace::Open open = original.open(JudgedPlace::Folders::existing);
                    const RegularFile file(open.folder.get(), original.name(), original.file());
                    copyFileIntoPlace(pathOfOpenFile(file.descriptor()),
                                      JudgedPlace(copy, JudgedPlace::FinalLink::keep), rewind,
                                      workspaceWriter_);
                } catch (const std::exception&) {
                    fs::remove_all(copy, ignored);
                }
            } else {
                fs::remove_all(copy, ignored);
                writeFileAtomically(marker, "1", rewind);
            }
        } catch (const std::exception&) {
            // Not snapshotted; the record still lists the path, which a restore then passes over.
        }
        fs::path metaFile = prompt / "meta.json";
        RewindRecord record = readRewindRecord(metaFile).value_or(
            RewindRecord{current.index, current.createdAt, current.preview, {}, {}});
        const bool listed =
            std::find(record.paths.begin(), record.paths.end(), relative) != record.paths.end();
        if (!listed)
            record.paths.push_back(relative);
        if (place)
            record.places[relative] = *place;
        if (!listed || place)
            writeRewindRecord(rewind, metaFile, record);
    } catch (const std::exception&) {
        // The write goes ahead unsnapshotted rather than failing the tool.
    }
}

void RewindSnapshotStore::recordWrite(const std::optional<std::string>& sessionId, const JudgedPlace& place) {
    std::lock_guard lock(mutex_);
    std::string session;
    ActivePrompt* active = activePromptOf(sessionId, session);
    const std::string standardized = standardizedPath(place.file().string());
    // A write the prompt did not snapshot cannot be rewound, so nothing need tell its file apart.
    if (!active || !active->snapshottedPaths.contains(standardized))
        return;
    try {
        const std::optional<struct stat> standing = place.standing();
        if (!standing || !S_ISREG(standing->st_mode))
            return;
        const fs::path rewind = rewindFolder(session, active->cwd);
        writeWrittenFile(rewind, writtenFile(rewind, rewindRelativePath(standardized, active->cwd)),
                         WrittenFile::of(*standing));
    } catch (const std::exception&) {
        // Unrecorded, the file is left by a rewind rather than removed.
    }
}

std::vector<RewindPoint> RewindSnapshotStore::listPoints(const std::string& sessionId,
                                                         const std::string& cwd) const {
    std::lock_guard lock(mutex_);
    std::vector<RewindPoint> points;
    try {
        auto folders = promptFolders(rewindFolder(sessionId, cwd));
        if (!folders)
            return points;
        for (const auto& [index, folder] : *folders) {
            if (auto record = readRewindRecord(folder / "meta.json")) {
                points.push_back({index, dateFromSeconds(record->createdAt), record->userPreview,
                                  static_cast<std::int64_t>(record->paths.size())});
            } else {
                std::string preview = "Prompt " + (index == INT64_MAX ? std::string("9223372036854775808")
                                                                      : std::to_string(index + 1));
                // A prompt whose record cannot be read shows the earliest date.
                points.push_back({index, earliestDate, preview, 0});
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    std::stable_sort(points.begin(), points.end(), [](const RewindPoint& a, const RewindPoint& b) {
        return a.promptIndex < b.promptIndex;
    });
    return points;
}

RewindRestore RewindSnapshotStore::restoreFiles(const std::string& sessionId, const std::string& cwd,
                                                std::int64_t targetPromptIndex) {
    std::lock_guard lock(mutex_);
    fs::path rewind = rewindFolder(sessionId, cwd);
    auto folders = promptFolders(rewind);
    if (!folders)
        return {};
    // For each path the earliest prompt at or after the target that snapshotted it: that copy holds the
    // file as it was before the target prompt.
    struct Source {
        PromptFolder prompt;
        std::optional<RewindPlace> place;
    };
    std::map<std::string, Source> earliest;
    for (const auto& prompt : *folders) {
        if (prompt.index < targetPromptIndex)
            continue;
        auto record = readRewindRecord(prompt.folder / "meta.json");
        if (!record)
            continue;
        for (const auto& path : record->paths) {
            const auto place = record->places.find(path);
            Source source{prompt, place == record->places.end() ? std::nullopt
                                                                : std::optional<RewindPlace>(place->second)};
            auto [it, inserted] = earliest.try_emplace(path, source);
            if (!inserted && prompt.index < it->second.prompt.index)
                it->second = std::move(source);
        }
    }

    RewindRestore done;
    std::vector<RewindRestoreError::Failure> failures;
    for (const auto& [path, source] : earliest) {
        std::string name = rewindSnapshotName(path);
        fs::path copy = source.prompt.folder / "files" / name;
        fs::path marker = source.prompt.folder / "files" / (name + std::string(rewindMissingSuffix));
        const fs::path written = writtenFile(rewind, path);
        std::error_code error;
        try {
            if (fs::exists(marker, error)) {
                const Removal removal = removeMadeFile(restorePlace(path, cwd, source.place),
                                                       readWrittenFile(written), source.place.has_value());
                if (removal.leftBecause)
                    done.left.push_back(path + " (" + *removal.leftBecause + ")");
                if (removal.removed) {
                    done.restored.push_back(path + " (removed)");
                    fs::remove(written, error);
                }
            } else if (fs::exists(copy, error)) {
                const JudgedPlace place = restorePlace(path, cwd, source.place);
                const std::optional<struct stat> standing = place.standing();
                if (std::optional<std::string> reason = standing ? reasonToLeave(*standing) : std::nullopt) {
                    done.left.push_back(path + " (" + *reason + ")");
                    continue;
                }
                // Staged in the rewind folder, so a crash part-way leaves nothing in the workspace.
                copyFileIntoPlace(copy, place, rewind, workspaceWriter_);
                done.restored.push_back(path);
                // What the rewind put back is the session's file now, as if its last write had left it.
                if (const std::optional<struct stat> restored = place.standing())
                    writeWrittenFile(rewind, written, WrittenFile::of(*restored));
            }
        } catch (const std::exception& failure) {
            failures.push_back({path, failure.what()});
        }
    }
    if (!failures.empty())
        throw RewindRestoreError(std::move(done), std::move(failures));
    return done;
}

void RewindSnapshotStore::prune(const std::string& sessionId, const std::string& cwd,
                                std::int64_t targetPromptIndex) {
    std::lock_guard lock(mutex_);
    try {
        auto folders = promptFolders(rewindFolder(sessionId, cwd));
        if (!folders)
            return;
        for (const auto& prompt : *folders) {
            std::error_code ignored;
            if (prompt.index > targetPromptIndex)
                fs::remove_all(prompt.folder, ignored);
        }
    } catch (const std::exception&) {
        return;
    }
    auto active = activePrompts_.find(sessionId);
    if (active != activePrompts_.end() && active->second.index > targetPromptIndex) {
        // Its text is not known here: a folder the target prompt never made gets a record without one.
        active->second =
            ActivePrompt{active->second.cwd, targetPromptIndex, secondsSinceEpoch(clock_->now()), "", {}};
    }
}

std::shared_ptr<void> RewindSnapshotStore::holdSession(const std::string& sessionId) {
    {
        std::lock_guard lock(mutex_);
        ++holds_[sessionId];
    }
    return std::shared_ptr<void>(nullptr, [weak = weak_from_this(), sessionId](void*) {
        if (const std::shared_ptr<RewindSnapshotStore> store = weak.lock())
            store->releaseSession(sessionId);
    });
}

void RewindSnapshotStore::releaseSession(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    const auto held = holds_.find(sessionId);
    if (held == holds_.end() || --held->second > 0)
        return;
    holds_.erase(held);
    activePrompts_.erase(sessionId);
    if (lastPromptSessionId_ == sessionId)
        lastPromptSessionId_.reset();
}

std::size_t RewindSnapshotStore::activeSessionCount() const {
    std::lock_guard lock(mutex_);
    return activePrompts_.size();
}

} // namespace kestrune
