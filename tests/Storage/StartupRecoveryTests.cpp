/*
 * Checks what a start finds and clears after a run was killed in the middle of a write or a move.
 * Most tests either plant debris by hand or run the work in a child that is killed at a file size
 * limit or at a chosen moment, look at the disk as the crash left it, then call recoverAfterACrash
 * and look again. The checks before recovery matter as much as those after it: they show that the
 * crash really left something, or that a half-done state was never visible as a session. Paths,
 * session store and temporary folder come from one fixture.
 */
#include "Storage/StartupRecovery.hpp"

#include "Storage/CrossDeviceRename.hpp"

#include "Storage/RewindSnapshotStore.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Files.hpp"
#include "Support/Uuid.hpp"
#include "support/CrashingChild.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 1048576 bytes. It serves as the children's file size limit and as half the size of the large
// files, so a 2 MiB write is cut about halfway.
constexpr std::size_t megabyte = std::size_t{1} << 20;

// Every hidden entry below `root`: the folders the system keeps hold none of their own.
std::vector<fs::path> hiddenEntriesUnder(const fs::path& root) {
    // With the error code a missing root gives an empty list instead of an exception. An error on
    // the way ends the walk and returns what was found so far.
    std::vector<fs::path> hidden;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().filename().string().starts_with('.'))
            hidden.push_back(it->path());
    }
    return hidden;
}

// Sets access and modification time alike, on a link itself rather than on its target. Rounding
// down keeps the nanoseconds between 0 and 999999999, as utimensat demands, also before 1970:
// -0.25 s becomes -1 s and 750000000 ns, where truncation would give a negative part.
void setModified(const fs::path& path, Date when) {
    auto sinceEpoch = when.time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds.count();
    times[0].tv_nsec = times[1].tv_nsec = std::chrono::nanoseconds(sinceEpoch - seconds).count();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

using testkit::crossDeviceRename;

// The whole start after a run that may have crashed, the session folders' sweep included.
void recoverAfterACrash(const ZoriPaths& paths) {
    recoverStorageAtStart(paths);
    ASSERT_TRUE(recoverSessionFolders(paths));
}

// The members build on one another in the order they are declared: the paths lie inside dir, and
// the store takes the paths. Moving dir below them would use it before it exists.
class StartupRecoveryTest : public ::testing::Test {
  protected:
    testkit::TempDir dir;
    ZoriPaths paths{dir / "zori", dir / "data" / "Kestrune"};
    SessionStore sessions{[] { return std::string("model-a"); }, paths};
    std::string cwd = (dir / "work").string();
    const std::string history = std::string(2 * megabyte, 'h');

    // A session whose chat history is larger than the crashing children may write.
    std::string makeSession() {
        std::string id = sessions.createSession(cwd, "model-a").info.id;
        writeFileAtomically(paths.sessionDirectory(cwd, id) / "chat_history.jsonl", history);
        // A file two folders down, so that isWhole also notices a copy that stopped before the
        // nested folders.
        writeFileAtomically(paths.sessionDirectory(cwd, id) / "rewind" / "0" / "meta.json", "{}");
        return id;
    }
    // Compares the whole history and not just its presence: a copy cut at 1 MiB has the right name
    // but fails here.
    bool isWhole(const fs::path& folder) const {
        return readFileIfExists(folder / "chat_history.jsonl") == history &&
               fs::exists(folder / "summary.json") && fs::exists(folder / "rewind" / "0" / "meta.json");
    }
};

// The old history must survive a rewrite that dies halfway, because the new text goes to a hidden
// temporary first. One short message is on disk, and the rewrite tries to put a 2 MiB one in its
// place.
TEST_F(StartupRecoveryTest, AHistoryRewriteKilledMidwayLeavesDebrisThatTheNextStartRemoves) {
    std::string id = sessions.createSession(cwd, "model-a").info.id;
    sessions.appendHistoryRecord(Json{{"type", "user"}, {"content", "kept"}}, id, cwd);
    std::vector<ConversationMessage> rewound(1);
    rewound[0].role = MessageRole::user;
    rewound[0].content = std::string(2 * megabyte, 'x');

    // SIGXFSZ is what the system sends a process that writes past its file size limit. Expecting
    // that very signal shows the work was stopped by the limit and not by some other failure.
    int signal =
        testkit::runUntilKilledMidWrite([&] { sessions.rewriteHistory(rewound, id, cwd); }, megabyte);
    ASSERT_EQ(signal, SIGXFSZ);
    fs::path folder = paths.sessionDirectory(cwd, id);
    auto debris = hiddenEntriesUnder(folder);
    ASSERT_EQ(debris.size(), 1u) << "the killed write leaves its temporary file beside the history";
    // The part up to the limit is written before the signal comes, so the leftover is exactly 1
    // MiB of a longer text.
    EXPECT_EQ(fs::file_size(debris[0]), megabyte);

    recoverAfterACrash(paths);
    EXPECT_EQ(hiddenEntriesUnder(dir.path()), std::vector<fs::path>{});
    auto messages = sessions.loadHistory(id, cwd);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].content, "kept");
}

TEST_F(StartupRecoveryTest, OnlyOurOwnTemporariesAreRemoved) {
    std::string id = sessions.createSession(cwd, "model-a").info.id;
    fs::path session = paths.sessionDirectory(cwd, id);
    fs::path project = session.parent_path();
    // The prefix is 15 characters long, so the case that takes the first 20 keeps five characters
    // of the UUID. It is removed all the same, so a full UUID is not required in a folder's name.
    std::string copy = ".kestrune-copy-" + makeLowercaseUuid();
    // One planted path: folder says how to create it, removed what the start must do with it. The
    // near misses are there to keep the name pattern and the list of swept places from growing
    // unnoticed.
    struct Case {
        fs::path path;
        bool folder;
        bool removed;
    } cases[] = {
        {session / ".summary.json.tmp-Ab12Cd", false, true},
        {session / "notes.tmp-abcdef", false, false},   // not hidden: not ours
        {session / ".plan.md.tmp-12345", false, false}, // not mkstemp's six letters
        {session / ".tmp-abcdef", false, false},        // no file name before it
        {session / ".plan.md.tmp-ab_cd!", false, false},
        {session / "rewind" / ".meta.json.tmp-Qw3rTy", false, true}, // rewind stages at its top
        {session / "rewind" / copy, false, true},
        {session / "images" / ".cat.png.tmp-a1b2c3", false, true},
        {project / copy, true, true},
        {project / copy.substr(0, 20), true, true},
        {paths.home() / ".config.toml.tmp-a1B2c3", false, true},
        {paths.memoryDirectory() / ".MEMORY.md.tmp-a1B2c3", false, true},
        {paths.appSupportDirectory() / ".models.json.tmp-a1B2c3", false, true},
        {paths.skillsDirectory() / "mine" / ".SKILL.md.tmp-a1B2c3", false, false}, // the user's
        {fs::path(cwd) / copy, false, false}, // a workspace is never swept
    };
    for (const auto& c : cases) {
        // The inner folder makes the debris non-empty, so a removal that handles just empty
        // folders would fail the test.
        if (c.folder)
            fs::create_directories(c.path / "inner");
        else
            writeFileAtomically(c.path, "debris");
    }

    recoverAfterACrash(paths);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::exists(session / "summary.json"));
}

TEST_F(StartupRecoveryTest, ACrashAMomentBeforeTheStartLeavesNothing) {
    // The lock is held when the sweep runs, so nothing else writes: however recent, a temporary of
    // ours is a leftover, also when the restart follows the crash within a second.
    fs::path session = paths.sessionDirectory(cwd, sessions.createSession(cwd, "model-a").info.id);
    fs::path justNow = session / ".summary.json.tmp-AAAAAA";
    writeFileAtomically(justNow, "left by a crash");
    // Dated one second ahead, so a sweep that spared files by their recent modification time would
    // leave it and fail here.
    setModified(justNow, currentDate() + 1s);

    recoverAfterACrash(paths);
    EXPECT_FALSE(fs::exists(justNow));
}

// The session folders are swept while the program runs: what this run began to write after the sweep
// was dated is its own write in progress, not a leftover, whatever its name.
TEST_F(StartupRecoveryTest, TheSessionSweepLeavesWhatThisRunWroteAfterItsStart) {
    const std::string id = sessions.createSession(cwd, "model-a").info.id;
    const fs::path folder = paths.sessionDirectory(cwd, id);
    const fs::path leftover = folder / ".chat_history.jsonl.tmp-a1B2c3";
    const fs::path leftoverMove = paths.projectSessionsDirectory(cwd) / ".kestrune-move-left";
    writeFileAtomically(leftover, "left by a crash");
    fs::create_directories(leftoverMove);
    const fs::path dateFile = dir / "lock";
    writeFileAtomically(dateFile, "");

    // Both leftovers have to be written before this line and the work in progress after it, since
    // the sweep tells them apart by this moment.
    const RecoveryStart start = RecoveryStart::touching(dateFile);
    ASSERT_TRUE(start.changedBy);
    // Past the file system's tick of the start, as the program's first write into a session is.
    const auto changedAfterStart = [&](const fs::path& file) {
        // Compares the change time, which utimensat cannot set to a chosen value as it can the
        // modification time. Pairs compare seconds first, then nanoseconds: (10, 5) is later than
        // (9, 900). An equal time does not count as after.
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 &&
               std::pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec) >
                   std::pair(start.changedBy->tv_sec, start.changedBy->tv_nsec);
    };
    // File times advance in ticks, so a write right after the start can carry the same time as the
    // start. Rewriting the probe until its time is later ensures that the files made next are
    // dated after it.
    const fs::path probe = dir / "probe";
    do
        writeFileAtomically(probe, "");
    while (!changedAfterStart(probe));
    // The name has the same form as the leftover's, so its date is all that can save it.
    const fs::path inProgress = folder / "attachments" / ".shot.png.tmp-d4E5f6";
    const fs::path moveInProgress = paths.projectSessionsDirectory(cwd) / ".kestrune-move-now";
    writeFileAtomically(inProgress, "being written");
    fs::create_directories(moveInProgress / "item");

    // Runs just the session sweep with the start taken above. A start taken here would count the
    // writes in progress as leftovers.
    ASSERT_TRUE(recoverSessionFolders(paths, start));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(leftoverMove));
    EXPECT_TRUE(fs::exists(inProgress));
    EXPECT_TRUE(fs::exists(moveInProgress / "item"));
}

TEST_F(StartupRecoveryTest, RecordedWorkspaceTemporariesAreRemovedAndNothingElseTheRecordsName) {
    fs::path workspace = dir / "work";
    fs::create_directories(workspace);
    fs::path records = paths.workspaceWritesDirectory();
    fs::path leftover = workspace / (".kestrune-copy-" + makeLowercaseUuid());
    writeFileAtomically(leftover, "half a file");
    // A record is a file whose text is the path of a temporary in a workspace. That is how the
    // start finds one there without sweeping the user's folder.
    writeFileAtomically(records / "a", leftover.string());
    // A record whose temporary never came to exist, and records that name files not ours.
    writeFileAtomically(records / "b", (workspace / ".kestrune-copy-gone").string());
    writeFileAtomically(workspace / "notes.txt", "the user's");
    writeFileAtomically(records / "c", (workspace / "notes.txt").string());
    // The name has the right prefix, but this is a folder, and a record naming it must not get it
    // deleted.
    fs::create_directories(workspace / ".kestrune-copy-folder");
    writeFileAtomically(records / "d", (workspace / ".kestrune-copy-folder").string());
    writeFileAtomically(records / ".e.tmp-a1B2c3", "half a record");

    recoverAfterACrash(paths);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(readFileIfExists(workspace / "notes.txt"), "the user's");
    EXPECT_TRUE(fs::is_directory(workspace / ".kestrune-copy-folder"));
    // The records go whether or not what they name was removed, and the half-written one goes with
    // them, so a refused record does not come back at each start.
    EXPECT_TRUE(fs::is_empty(records));
}

// Kills a delete or a restore at two points and checks where the session ends up. Each case sets a
// size limit that picks the point: 16 bytes stops the short record of the move, 1 MiB lets that
// through and stops the 2 MiB history while it is copied.
TEST_F(StartupRecoveryTest, AMoveAcrossFileSystemsKilledMidwayIsNeverHalfListedAndIsSettledAtStart) {
    enum class Direction { intoTrash, outOfTrash };
    // Where the whole session must stand after the start; nowhere means in neither place.
    enum class Place { sessions, trash, nowhere };
    struct Case {
        const char* name;
        Direction direction;
        std::size_t fileSizeLimit;
        Place settledIn;
    } cases[] = {
        // Killed writing the record of the move: nothing had moved yet.
        {"delete, before the move", Direction::intoTrash, 16, Place::sessions},
        {"restore, before the move", Direction::outOfTrash, 16, Place::trash},
        // Killed while copying: a delete is dropped (the trash goes at start), a restore completed.
        {"delete, while copying", Direction::intoTrash, megabyte, Place::nowhere},
        {"restore, while copying", Direction::outOfTrash, megabyte, Place::sessions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = makeSession();
        std::string group = SessionDeleteTrash::makeGroupFolder(paths);
        fs::path inSessions = paths.sessionDirectory(cwd, id);
        fs::path inTrash = SessionDeleteTrash::itemURL(paths, group, id);
        // A restore needs a session that is already in the trash, so it is moved there in full
        // before the child runs.
        if (c.direction == Direction::outOfTrash)
            sessions.moveSessionFolder(id, cwd, inTrash);
        fs::path from = c.direction == Direction::intoTrash ? inSessions : inTrash;
        fs::path to = c.direction == Direction::intoTrash ? inTrash : inSessions;

        // The rename step is handed in, which lets the move take its way across file systems while
        // both ends lie in one temporary folder.
        int signal = testkit::runUntilKilledMidWrite(
            [&] { SessionDeleteTrash::moveItem(from, to, crossDeviceRename); }, c.fileSizeLimit);
        ASSERT_EQ(signal, SIGXFSZ);
        auto listed = sessions.listAllSummaries(10);
        // An empty list is allowed here, as the session may be out of sight while it moves. What
        // is not allowed is a listed session with parts missing.
        if (!listed.empty()) {
            EXPECT_TRUE(isWhole(inSessions)) << "a listed session is never half there";
        }

        recoverAfterACrash(paths);
        EXPECT_EQ(isWhole(inSessions), c.settledIn == Place::sessions);
        EXPECT_EQ(sessions.listAllSummaries(10).size(), c.settledIn == Place::sessions ? 1u : 0u);
        EXPECT_EQ(isWhole(inTrash), c.settledIn == Place::trash);
        EXPECT_EQ(hiddenEntriesUnder(paths.sessionsDirectory()), std::vector<fs::path>{});
        // The group folder may be gone by now, which also gives an empty list.
        EXPECT_EQ(hiddenEntriesUnder(SessionDeleteTrash::groupURL(paths, group)), std::vector<fs::path>{});
        if (c.settledIn == Place::nowhere) {
            EXPECT_FALSE(fs::exists(inSessions.parent_path())) << "the emptied project folder goes too";
        }
        // The next round counts all the listed sessions and expects 1 or 0, so a session restored
        // in this one has to go first.
        sessions.deleteSessionFolder(id, cwd);
        SessionDeleteTrash::emptyTrash(paths);
    }
}

// Here the copy is complete and the kill comes while the source is being cleared away. The session
// must count as deleted from the moment it appears in the trash.
TEST_F(StartupRecoveryTest, ADeleteKilledWhileRemovingTheSourceNeverLeavesItInTheList) {
    std::string id = makeSession();
    fs::path folder = paths.sessionDirectory(cwd, id);
    // Enough files that removing them takes a while after the copy stands.
    fs::create_directories(folder / "attachments");
    for (int i = 0; i < 4000; ++i)
        std::ofstream(folder / "attachments" / (std::to_string(i) + ".txt")) << "x";
    std::string group = SessionDeleteTrash::makeGroupFolder(paths);
    fs::path inTrash = SessionDeleteTrash::itemURL(paths, group, id);

    // The child is killed once the item stands under its final name in the trash. The next two
    // checks come before any recovery, so the move itself must have taken the source out of its
    // place by then.
    testkit::runAndKillWhen([&] { SessionDeleteTrash::moveItem(folder, inTrash, crossDeviceRename); },
                            [&] { return fs::exists(inTrash); });
    EXPECT_TRUE(sessions.listAllSummaries(10).empty());
    EXPECT_FALSE(fs::exists(folder));

    recoverAfterACrash(paths);
    EXPECT_EQ(hiddenEntriesUnder(paths.sessionsDirectory()), std::vector<fs::path>{});
    EXPECT_TRUE(isWhole(inTrash));
    // The file with the highest number, one byte long, stands for the attachments that isWhole
    // does not look at.
    EXPECT_EQ(fs::file_size(inTrash / "attachments" / "3999.txt"), 1u);
}

// Cuts two kinds of rewind write and checks that their debris lies below the sessions folder,
// where the start sweeps.
TEST_F(StartupRecoveryTest, RewindWritesKilledMidwayLeaveDebrisOnlyWhereTheStartClearsIt) {
    auto clock = std::make_shared<VirtualClock>();
    RewindSnapshotStore rewind(clock, paths);
    std::string id = sessions.createSession(cwd, "model-a").info.id;
    writeFileAtomically(fs::path(cwd) / "big.txt", std::string(2 * megabyte, 'o'));
    writeFileAtomically(fs::path(cwd) / "tiny.txt", "tiny");
    rewind.beginPrompt(id, cwd, 0, "first");
    struct Case {
        const char* name;
        std::function<void()> work;
        std::size_t fileSizeLimit;
    } cases[] = {
        // A file small enough to copy whole: the prompt's record written after it is cut.
        {"a prompt's record",
         [&] {
             // tiny.txt has 4 bytes and fits under the limit of 8, so its copy succeeds and the
             // longer record after it hits the limit.
             rewind.beginPrompt(id, cwd, 1, "second");
             rewind.snapshotBeforeWrite(id, cwd, cwd + "/tiny.txt");
         },
         8},
        {"a file's snapshot", [&] { rewind.snapshotBeforeWrite(id, cwd, cwd + "/big.txt"); }, megabyte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(testkit::runUntilKilledMidWrite(c.work, c.fileSizeLimit), SIGXFSZ);
        // Without this check the one after the recovery would also pass if the crash had left
        // nothing to clear.
        EXPECT_FALSE(hiddenEntriesUnder(paths.sessionsDirectory()).empty());
        recoverAfterACrash(paths);
        EXPECT_EQ(hiddenEntriesUnder(paths.sessionsDirectory()), std::vector<fs::path>{});
    }
}

// A start never sweeps a workspace, so a restore that dies halfway must not leave its partial file
// there. The test runs the same crash in two workspaces, then shows that the restore can simply be
// repeated.
TEST_F(StartupRecoveryTest, ARewindRestoreKilledMidwayLeavesNothingInTheWorkspace) {
    auto clock = std::make_shared<VirtualClock>();
    RewindSnapshotStore rewind(clock, paths);
    const std::string original(2 * megabyte, 'o');
    // A workspace on the agent home's file system, and one on another where /dev/shm offers it.
    std::vector<fs::path> workspaces{dir / "work"};
    testkit::TempDir shmFallback;
    fs::path shm = fs::is_directory("/dev/shm")
                       ? fs::path("/dev/shm") / ("kestrune-ws-" + makeLowercaseUuid())
                       : shmFallback / "work";
    workspaces.push_back(shm);
    for (const auto& workspace : workspaces) {
        SCOPED_TRACE(workspace.string());
        std::string id = sessions.createSession(workspace.string(), "model-a").info.id;
        writeFileAtomically(workspace / "big.txt", original);
        rewind.beginPrompt(id, workspace.string(), 0, "change it");
        // The snapshot has to come before the change below, as it is what the restore brings back.
        rewind.snapshotBeforeWrite(id, workspace.string(), (workspace / "big.txt").string());
        writeFileAtomically(workspace / "big.txt", "changed");

        int signal = testkit::runUntilKilledMidWrite([&] { rewind.restoreFiles(id, workspace.string(), 0); },
                                                     megabyte);
        ASSERT_EQ(signal, SIGXFSZ);
        // Checked before the recovery: the workspace must be clean right after the kill, and
        // big.txt still holds the changed text and not half of the original.
        EXPECT_EQ(hiddenEntriesUnder(workspace), std::vector<fs::path>{});
        EXPECT_EQ(readFileIfExists(workspace / "big.txt"), "changed");

        recoverAfterACrash(paths);
        EXPECT_EQ(hiddenEntriesUnder(paths.sessionsDirectory()), std::vector<fs::path>{});
        // The snapshot has outlived both the crash and the sweep, so the second restore does the
        // whole job and names the file relative to the workspace.
        EXPECT_EQ(rewind.restoreFiles(id, workspace.string(), 0).restored,
                  std::vector<std::string>{"big.txt"});
        EXPECT_EQ(readFileIfExists(workspace / "big.txt"), original);
        EXPECT_EQ(hiddenEntriesUnder(workspace), std::vector<fs::path>{});
    }
    // Under /dev/shm this folder lies outside the temporary folders, so it is removed by hand.
    fs::remove_all(shm);
}

} // namespace
} // namespace kestrune
