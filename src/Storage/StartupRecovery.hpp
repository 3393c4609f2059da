#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Dates.hpp"

namespace kestrune {

// When this process started, by the kernel's record, less a second of margin; the earliest possible
// time if that record cannot be read (so nothing counts as older).
Date processStartTime();

// Clears what a crash of an earlier run left behind, at start:
// 1. session moves cut short (a delete into the trash or a restore out of it, across file systems) are
//    finished: a restore is completed, a delete's copy is dropped, since the trash is emptied next;
// 2. temporary files of atomic writes and staging copies older than `startedAt` are removed from the
//    agent home's top folder, its memory folder, the project and session folders and the folders
//    directly in a session (rewind keeps all its temporaries in its top folder), the
//    application-support folder and the trash groups. Only those names: nothing else is touched.
// Call once, after taking the agent-home lock and before the trash is emptied (a restore cut short is
// finished out of it). Never throws; what it cannot clear waits for the next start.
void recoverStorageAtStart(const ZoriPaths& paths, Date startedAt = processStartTime());

} // namespace kestrune
