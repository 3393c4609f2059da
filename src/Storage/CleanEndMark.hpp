#pragma once

#include <filesystem>

namespace kestrune {

// How the last run that held the agent home ended, as far as the start can tell.
enum class EarlierRun {
    // It let go of the home with every write finished: no temporary of its can be left in a session.
    endedCleanly,
    // It crashed, was killed, or there was none: anything may be half written.
    mayHaveCrashed,
};

// The file a run leaves in the agent home when it lets go of it cleanly. Held for the whole run under
// the agent home's lock: made, it takes the file away (before anything of this run writes), so a run
// that crashes leaves none; destroyed, once everything of the run has stopped writing, it leaves the
// file for the next start. A file that cannot be taken away reads as a possible crash.
class CleanEndMark {
  public:
    explicit CleanEndMark(std::filesystem::path file);
    ~CleanEndMark();
    CleanEndMark(const CleanEndMark&) = delete;
    CleanEndMark& operator=(const CleanEndMark&) = delete;

    EarlierRun earlierRun() const { return earlierRun_; }
    // What a crash may have left is not all cleared yet: no file is left, so the next start looks again.
    void withhold() { withheld_ = true; }

  private:
    std::filesystem::path file_;
    EarlierRun earlierRun_ = EarlierRun::mayHaveCrashed;
    bool withheld_ = false;
};

} // namespace kestrune
