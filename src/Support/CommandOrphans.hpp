#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// This program as the last catch of what its commands start. A command runs under a supervisor and a
// watch (`GroupLifeline`) that end whatever it leaves; a command that kills both of them leaves its
// processes orphaned, and this program, a child subreaper, is where they come. What comes here is told
// apart by a mark: an entry of every command's environment ("KESTRUNE_COMMAND=<this program's id>.<n>")
// that each process it starts inherits through fork, exec, setsid and double forks alike. Nothing else
// this program runs carries it: its own helpers (the web render helper, a browser a link opened, which
// also come here once their starter leaves) are never ended here. Processes with no mark are never
// killed; a command process that drops it (env -i) and whose supervisor and watch are both gone is
// not found.
//
// Only the zombies of processes this program adopted are reaped, so that a wait elsewhere for a child
// it started itself (QProcess, posix_spawn) never loses its child: those it killed here, and children
// that cannot be its own. Every child this program starts either keeps its group and session (QProcess,
// a plain posix_spawn) or leads a group of its own (commands, the lifeline's middle process); one in
// another session, or in a group it does not lead that is not this program's, came here as an orphan.
// (Qt's start of a detached program makes a middle process that calls setsid and is waited for at once;
// reaping it first only makes that wait find no child, which Qt ignores.)

// Makes this program a child subreaper: orphans below it come to it rather than to init.
void becomeReaperOfOrphans();

// A fresh mark for one command's environment, "KESTRUNE_COMMAND=<this program's id>.<n>".
std::string freshCommandMark();

// `environment` (NAME=value entries) with `mark` in place of any mark it held.
std::vector<std::string> withCommandMark(std::vector<std::string> environment, const std::string& mark);

// A process of a command known by its id and start time (clock ticks since boot).
struct KnownProcess {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
};

// Kills every child of this program that carries `mark` (when there is one) or is one of `known`, with
// every process below it, over and over until none is left or `bound` has passed, and reaps them and
// the zombies of processes this program only adopted.
void endCommandOrphans(const std::string& mark, const std::vector<KnownProcess>& known,
                       std::chrono::milliseconds bound);
// The same for every command of this program: at its end.
void endAllCommandOrphans(std::chrono::milliseconds bound);

} // namespace kestrune
