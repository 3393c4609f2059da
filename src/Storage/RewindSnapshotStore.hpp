#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/RewindTypes.hpp"
#include "Storage/WorkspaceWriter.hpp"
#include "Support/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

// What a restore did: the paths put back (" (removed)" after files the prompts had created), and the
// paths it left as they stand, each with why ("made2.txt (a folder stands there now)").
struct RewindRestore {
    std::vector<std::string> restored;
    std::vector<std::string> left;
};

// A restore that could not put every file back. The files listed in `restored` are back as they were;
// each entry of `failed` names a file that is not, with the reason.
struct RewindRestoreError : std::runtime_error {
    struct Failure {
        std::string path;
        std::string reason;
    };

    RewindRestoreError(RewindRestore done, std::vector<Failure> failed);

    std::vector<std::string> restored;
    std::vector<std::string> left;
    std::vector<Failure> failed;
};

// Per-prompt copies of files as they were before the prompt first wrote them, under
// `<session folder>/rewind/<n>/`, so a rewind can put them back. A prompt that writes no file leaves
// no folder. Each session has its own active prompt
// (the one it began last), so sessions working at the same time all keep their snapshots; a write that
// names no session belongs to the session whose prompt began last. Snapshotting, listing and pruning
// never report failures (a failed step leaves a missing or partial snapshot); restoring reports the
// files it could not put back.
class RewindSnapshotStore : public std::enable_shared_from_this<RewindSnapshotStore> {
  public:
    explicit RewindSnapshotStore(std::shared_ptr<Clock> clock = systemClock(),
                                 ZoriPaths paths = ZoriPaths::fromEnvironment());

    void beginPrompt(const std::string& sessionId, const std::string& cwd, std::int64_t promptIndex,
                     const std::string& promptText);
    // Keeps the file as it was before the active prompt's first write to it, and the folder it was
    // judged in; folders are not snapshotted.
    void snapshotBeforeWrite(const std::optional<std::string>& sessionId,
                             const std::optional<std::string>& cwd, const std::string& path);
    // After a write the active prompt snapshotted: keeps the file as the write left it, so a rewind
    // removes a file the session made only while it is still that file.
    void recordWrite(const std::optional<std::string>& sessionId, const JudgedPlace& place);
    // By ascending prompt index.
    std::vector<RewindPoint> listPoints(const std::string& sessionId, const std::string& cwd) const;
    // Puts every file snapshotted at or after the target prompt back as it was before that prompt, into
    // the folder it was judged in then (reached again without a link; a changed folder fails the file).
    // A file a prompt made is removed only while it is the regular file the session left there, and a
    // folder is never replaced: what stands instead is left and named. Tries every file, then throws
    // RewindRestoreError when any could not be put back.
    RewindRestore restoreFiles(const std::string& sessionId, const std::string& cwd,
                               std::int64_t targetPromptIndex);
    // Removes the snapshots of every prompt after the target.
    void prune(const std::string& sessionId, const std::string& cwd, std::int64_t targetPromptIndex);

    // Throws InvalidSessionIdError for an id that cannot name a session folder.
    std::filesystem::path rewindFolder(const std::string& sessionId, const std::string& cwd) const;

    // A session's actor holds its session while it lives: when the last hold of a session ends, the
    // session's active prompt is forgotten (its snapshots stay on disk). Holds work on a store owned by
    // a shared pointer.
    std::shared_ptr<void> holdSession(const std::string& sessionId);
    // How many sessions have an active prompt.
    std::size_t activeSessionCount() const;

  private:
    struct ActivePrompt {
        std::string cwd;
        std::int64_t index = 0;
        // The prompt's record, written with its folder when the prompt snapshots its first file.
        double createdAt = 0;
        std::string preview;
        // Standardised paths already handled in this prompt.
        std::set<std::string> snapshottedPaths;
    };

    std::shared_ptr<Clock> clock_;
    const ZoriPaths paths_;
    const WorkspaceWriter workspaceWriter_;
    mutable std::mutex mutex_;
    // By session id.
    std::map<std::string, ActivePrompt> activePrompts_;
    std::optional<std::string> lastPromptSessionId_;
    // Live holds by session id.
    std::map<std::string, std::size_t> holds_;
    void releaseSession(const std::string& sessionId);
    // The prompt a write of `sessionId` (none: of the session whose prompt began last) belongs to, and
    // that session's id in `session`; null when it has none.
    ActivePrompt* activePromptOf(const std::optional<std::string>& sessionId, std::string& session);
};

} // namespace kestrune
