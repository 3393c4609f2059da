#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/CleanEndMark.hpp"

namespace kestrune {

// Clears what a crash of an earlier run left behind, at start:
// 1. session moves cut short (a delete into the trash or a restore out of it, across file systems) are
//    finished: a restore is completed, a delete's copy is dropped, since the trash is emptied next;
// 2. temporary files of atomic writes and staging copies are removed from the agent home's top folder,
//    its memory folder, the project and session folders and the folders directly in a session (rewind
//    keeps all its temporaries in its top folder), the application-support folder and the trash groups.
//    Only those names: nothing else is touched. The project and session folders, the one part that
//    grows with the sessions kept, are walked only when the earlier run may have crashed: a run that
//    ended cleanly finished or removed every temporary it made there;
// 3. the temporary files recorded for writes into workspaces (WorkspaceWriter) are removed.
// Call once, holding the locks of the agent home and the application-support folder and before
// anything of this process writes there: no other writer can be at work, so every such file is a
// leftover, however recent. Call before the trash is emptied (a restore cut short is finished out of
// it). Never throws; what it cannot clear waits for the next start.
void recoverStorageAtStart(const ZoriPaths& paths, EarlierRun earlier = EarlierRun::mayHaveCrashed);

} // namespace kestrune
