#include "Storage/RewindSnapshotStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/RewindSnapshotName.hpp"
#include "Storage/StagedCopy.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/LinkPath.hpp"
#include "Support/RegularFile.hpp"
#include "Support/Text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t previewCharacters = 240;

struct MetaFile {
    std::int64_t promptIndex = 0;
    double createdAt = 0;
    std::string userPreview;
    std::vector<std::string> paths;
};

std::optional<MetaFile> readMeta(const fs::path& file) {
    try {
        auto text = readFileIfExists(file);
        if (!text)
            return std::nullopt;
        auto json = parseJson(*text);
        if (!json || !json->is_object())
            return std::nullopt;
        const Json& object = *json;
        auto index = object.find("promptIndex");
        auto createdAt = object.find("createdAt");
        auto preview = object.find("userPreview");
        auto paths = object.find("paths");
        if (index == object.end() || !index->is_number_integer() || createdAt == object.end() ||
            !createdAt->is_number() || preview == object.end() || !preview->is_string() ||
            paths == object.end() || !paths->is_array())
            return std::nullopt;
        MetaFile meta{index->get<std::int64_t>(), createdAt->get<double>(), preview->get<std::string>(), {}};
        for (const auto& path : *paths) {
            if (!path.is_string())
                return std::nullopt;
            meta.paths.push_back(path.get<std::string>());
        }
        return meta;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every write under `rewind/` is staged in that folder itself, the only place a crash can leave a
// temporary file of ours, so the sweep at start need not visit each prompt's folders.
void writeMeta(const fs::path& rewind, const fs::path& file, const MetaFile& meta) {
    try {
        Json json{{"promptIndex", meta.promptIndex},
                  {"createdAt", meta.createdAt},
                  {"userPreview", meta.userPreview},
                  {"paths", meta.paths}};
        writeFileAtomically(file, encodeJsonLine(json), rewind);
    } catch (const std::exception&) {
        // A missing record only costs the listing its preview; the snapshot itself stays usable.
    }
}

// A folder name read as a decimal integer, an optional sign in front.
std::optional<std::int64_t> promptIndexOf(const std::string& name) {
    std::string_view digits = name;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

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
        if (auto index = promptIndexOf(it->path().filename().string()))
            folders.push_back({*index, it->path()});
    }
    return folders;
}

fs::path promptFolder(const fs::path& rewind, std::int64_t index) {
    return rewind / std::to_string(index);
}

// Where a snapshotted file goes back: judged now, its folders' links followed, never leading out of the
// workspace for a file that was in it.
JudgedPlace restorePlace(const std::string& path, const std::string& cwd) {
    if (path.starts_with('/'))
        return JudgedPlace(path, JudgedPlace::FinalLink::keep);
    JudgedPlace place(fs::path(cwd) / path, JudgedPlace::FinalLink::keep);
    const std::optional<fs::path> workspace = pathWithLinksFollowed(cwd);
    const fs::path inside = workspace ? place.file().lexically_relative(*workspace) : fs::path();
    if (inside.empty() || *inside.begin() == "..")
        throw PlaceChangedError("a link on the way now leads out of the workspace");
    return place;
}

// Removes what stands at the place (a file, or a folder with everything in it); false when nothing did.
bool removeWithin(const JudgedPlace& place) {
    JudgedPlace::Open open;
    try {
        open = place.open(JudgedPlace::Folders::existing);
    } catch (const std::system_error& missing) {
        if (missing.code() == std::errc::no_such_file_or_directory)
            return false;
        throw;
    }
    if (!open.file)
        return false;
    if (S_ISDIR(open.file->st_mode))
        fs::remove_all(pathInOpenFolder(open.folder.get(), place.name()));
    else if (::unlinkat(open.folder.get(), place.name().c_str(), 0) != 0)
        throw fs::filesystem_error("remove", place.file(), std::error_code(errno, std::generic_category()));
    return true;
}

} // namespace

RewindRestoreError::RewindRestoreError(std::vector<std::string> restored, std::vector<Failure> failed)
    : std::runtime_error([&] {
          std::string message = "Could not restore " + std::to_string(failed.size()) +
                                (failed.size() == 1 ? " file: " : " files: ");
          for (std::size_t i = 0; i < failed.size(); ++i)
              message += (i ? "; " : "") + failed[i].path + " (" + failed[i].reason + ")";
          return message;
      }()),
      restored(std::move(restored)), failed(std::move(failed)) {}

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

void RewindSnapshotStore::snapshotBeforeWrite(const std::optional<std::string>& sessionId,
                                              const std::optional<std::string>& cwd,
                                              const std::string& path) {
    std::lock_guard lock(mutex_);
    const std::optional<std::string>& session = sessionId ? sessionId : lastPromptSessionId_;
    if (!session)
        return;
    auto active = activePrompts_.find(*session);
    if (active == activePrompts_.end())
        return;
    ActivePrompt& current = active->second;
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
        fs::path rewind = rewindFolder(*session, folder);
        fs::path prompt = promptFolder(rewind, current.index);
        fs::path files = prompt / "files";
        std::error_code ignored;
        fs::create_directories(files, ignored);
        std::string relative = rewindRelativePath(standardized, folder);
        std::string name = rewindSnapshotName(relative);
        fs::path copy = files / name;
        fs::path marker = files / (name + std::string(rewindMissingSuffix));
        if (fs::exists(standardized, ignored)) {
            fs::remove_all(marker, ignored);
            try {
                // The file itself, never where a link put in its place leads.
                const JudgedPlace original(standardized, JudgedPlace::FinalLink::keep);
                const JudgedPlace::Open folder = original.open(JudgedPlace::Folders::existing);
                const RegularFile file(folder.folder.get(), original.name(), original.file());
                copyFileIntoPlace(pathOfOpenFile(file.descriptor()),
                                  JudgedPlace(copy, JudgedPlace::FinalLink::keep), rewind, workspaceWriter_);
            } catch (const std::exception&) {
                fs::remove_all(copy, ignored);
            }
        } else {
            fs::remove_all(copy, ignored);
            try {
                writeFileAtomically(marker, "1", rewind);
            } catch (const std::exception&) {
            }
        }
        fs::path metaFile = prompt / "meta.json";
        MetaFile meta =
            readMeta(metaFile).value_or(MetaFile{current.index, current.createdAt, current.preview, {}});
        if (std::find(meta.paths.begin(), meta.paths.end(), relative) == meta.paths.end()) {
            meta.paths.push_back(relative);
            writeMeta(rewind, metaFile, meta);
        }
    } catch (const std::exception&) {
        // The write goes ahead unsnapshotted rather than failing the tool.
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
            if (auto meta = readMeta(folder / "meta.json")) {
                points.push_back({index, dateFromSeconds(meta->createdAt), meta->userPreview,
                                  static_cast<std::int64_t>(meta->paths.size())});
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

std::vector<std::string> RewindSnapshotStore::restoreFiles(const std::string& sessionId,
                                                           const std::string& cwd,
                                                           std::int64_t targetPromptIndex) {
    std::lock_guard lock(mutex_);
    fs::path rewind = rewindFolder(sessionId, cwd);
    auto folders = promptFolders(rewind);
    if (!folders)
        return {};
    // For each path the earliest prompt at or after the target that snapshotted it: that copy holds the
    // file as it was before the target prompt.
    std::map<std::string, PromptFolder> earliest;
    for (const auto& prompt : *folders) {
        if (prompt.index < targetPromptIndex)
            continue;
        auto meta = readMeta(prompt.folder / "meta.json");
        if (!meta)
            continue;
        for (const auto& path : meta->paths) {
            auto [it, inserted] = earliest.try_emplace(path, prompt);
            if (!inserted && prompt.index < it->second.index)
                it->second = prompt;
        }
    }

    std::vector<std::string> reports;
    std::vector<RewindRestoreError::Failure> failures;
    for (const auto& [path, prompt] : earliest) {
        std::string name = rewindSnapshotName(path);
        fs::path copy = prompt.folder / "files" / name;
        fs::path marker = prompt.folder / "files" / (name + std::string(rewindMissingSuffix));
        std::error_code error;
        try {
            if (fs::exists(marker, error)) {
                if (removeWithin(restorePlace(path, cwd)))
                    reports.push_back(path + " (removed)");
            } else if (fs::exists(copy, error)) {
                // Staged in the rewind folder, so a crash part-way leaves nothing in the workspace.
                copyFileIntoPlace(copy, restorePlace(path, cwd), rewind, workspaceWriter_);
                reports.push_back(path);
            }
        } catch (const std::exception& failure) {
            failures.push_back({path, failure.what()});
        }
    }
    if (!failures.empty())
        throw RewindRestoreError(std::move(reports), std::move(failures));
    return reports;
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
