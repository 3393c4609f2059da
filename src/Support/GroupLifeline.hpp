#pragma once

#include "Support/FileDescriptor.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace kestrune {

// Runs one command under a supervisor of its own that ends whatever the command left behind once this
// program lets go of it, or once this program is gone, even killed (SIGKILL). The supervisor is the
// command's parent and the reaper of every orphan below it (a child subreaper), so a process that left
// the command's group or session on purpose (setsid, a double fork) still descends from it. It holds the
// other end of a socket only this program holds: when that end closes, it kills every process it holds
// and leaves. Its parent, its watch, is a subreaper too: it sets the supervisor going again when the
// command stops it, and kills whatever comes to it once the supervisor is gone (the command killed it).
// The watch is started through a middle process that leaves at once, so it comes to this program, itself
// a subreaper (`becomeReaperOfOrphans`), which reaps it. Once the command is over, and whenever its
// supervisor is found gone, this program sets a stopped watch going and ends it, and ends what of the
// command came to it (`endCommandOrphans`): what escaped a command that killed both its supervisor and
// the watch. A supervisor that does not answer within `answerBound` is killed with all it holds.
class GroupLifeline {
  public:
    // How long this program waits for the supervisor to answer, or to leave once let go; far past what
    // a healthy supervisor takes on a loaded machine.
    static constexpr std::chrono::milliseconds answerBound{3000};

    // Starts the command as posix_spawn does, returning 0 or the error that kept it from starting. It
    // runs in a copy of this program, so it takes no lock and allocates nothing.
    using Start = std::function<int(pid_t& leader)>;

    // How the command's first process (its group's leader) ended, as waitid tells it.
    struct LeaderEnd {
        // The exit status, or the number of the signal that ended it.
        int code = 0;
        bool bySignal = false;
    };

    // Starts the supervisor, which runs `start` with only `inherited` of this program's descriptors
    // beyond the standard ones (closed in the supervisor once the command has them). `commandMark` is the
    // entry `start` puts in the command's environment (`freshCommandMark`), if any. Throws
    // std::system_error when the supervisor cannot be started; a command that cannot is told by
    // `startError`.
    GroupLifeline(const Start& start, std::initializer_list<int> inherited, std::string commandMark = {});
    // Lets go: the supervisor ends every process it still holds, then leaves; waits for those to be
    // ended, at most `answerBound`, before ending them without it.
    ~GroupLifeline();
    GroupLifeline(const GroupLifeline&) = delete;
    GroupLifeline& operator=(const GroupLifeline&) = delete;

    // 0 when the command started, else the error `start` gave.
    int startError() const { return startError_; }
    pid_t leader() const { return leader_; }
    // Readable once the leader's end is known (or the supervisor is gone).
    int endNotice() const { return channel_.get(); }
    // The leader's end once it has come, without waiting.
    std::optional<LeaderEnd> leaderEnd();
    // Waits for the leader to end and has it reaped; until then its group's id cannot pass to another
    // process. From then on the supervisor also ends every process it holds outside that group: what
    // detached from a command that is over.
    void reapLeader();
    // How many processes the command had detached were still running when its leader was reaped, and
    // were ended then (a daemon, say).
    int detachedEnded() const { return detachedEnded_; }
    // Kills the command's group and every process the supervisor holds, the supervisor and its watch
    // included, without their help: for a supervisor that does not answer. The leader then counts as
    // killed, unless its end was known.
    void endByForce();

  private:
    // Takes in one message from the supervisor, if one comes by `until`; false once the supervisor is
    // gone (what it held is then ended by force).
    bool receive(std::chrono::steady_clock::time_point until);
    // Sets the watch going and ends it, reaps it and the supervisor once they are this program's, and
    // ends what of the command came to this program.
    void endWatchAndOrphans();

    FileDescriptor channel_;
    // Process descriptors of the supervisor and its watch.
    FileDescriptor supervisor_;
    FileDescriptor watcher_;
    const std::string commandMark_;
    pid_t leader_ = -1;
    std::uint64_t leaderStartTime_ = 0;
    int startError_ = 0;
    std::optional<LeaderEnd> end_;
    bool reaped_ = false;
    int detachedEnded_ = 0;
    bool allEnded_ = false;
};

} // namespace kestrune
