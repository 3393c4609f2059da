#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <filesystem>
#include <optional>
#include <stop_token>

#include <time.h>

namespace kestrune {

// When a recovery that runs beside this run's writes began, as the file system dates changes: a
// temporary changed by then is a leftover, one changed later a write of this run in progress. Read
// from the change time of a file touched for it (not from a clock: the file system may date a change
// finer than the coarse clock, or later than a fine one read before it).
struct RecoveryStart {
    // Null: nothing of this run writes yet, so everything found is a leftover.
    std::optional<timespec> changedBy;

    // Touches `file` (which exists) and reads when it changed; when it cannot, a second back on the clock.
    static RecoveryStart touching(const std::filesystem::path& file);
};

// Clears what a crash of an earlier run left behind, at start, in two parts. Both touch only names of
// ours (nothing else is removed) and never throw: what they cannot clear waits for the next start. Both run
// holding the locks of the agent home and the application-support folder, so no other process writes there.
//
// recoverStorageAtStart, before anything of this process writes, and before the trash is emptied (a
// restore cut short is finished out of it); its cost does not grow with the sessions kept:
// 1. session moves cut short in the trash groups (a restore out of the trash, across file systems)
//    are finished;
// 2. temporary files of atomic writes and staging copies are removed from the agent home's top folder,
//    its memory folder, the sessions folder itself, the application-support folder and the trash groups;
// 3. the temporary files recorded for writes into workspaces (WorkspaceWriter) are removed.
void recoverStorageAtStart(const ZoriPaths& paths);

// The part that grows with the sessions kept, needed only when the earlier run may have crashed (a run
// that ended cleanly finished or removed every temporary it made there): in every project folder, its
// session folders and the folders directly in a session (rewind keeps all its temporaries in its top
// folder), a delete cut short is finished (its copy dropped: the trash is emptied at start) and the
// temporaries are removed. Made to run while the program starts: what changed after `start` is left
// alone. Whatever writes a session still waits for it (SessionFolderRecovery). False when it
// stopped before the end (`stop`, or an error).
bool recoverSessionFolders(const ZoriPaths& paths, RecoveryStart start = {}, std::stop_token stop = {});

} // namespace kestrune
