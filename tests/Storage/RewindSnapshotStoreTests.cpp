/*
 * Exercises the store that keeps what files held before a session wrote to them, so that a session
 * can be rewound to an earlier prompt. Tests drive it in the order beginPrompt,
 * snapshotBeforeWrite, the write itself, recordWrite, then restoreFiles, and compare files on disk
 * with the lists the restore returns or throws. Snapshots sit in one numbered folder per prompt,
 * under a folder found from the session id and the working directory. The plain tests at the top
 * check how a path becomes a file name there, which the store relies on to tell a snapshot from a
 * marker for a file that did not exist.
 */
#include "Storage/RewindSnapshotStore.hpp"

#include "Storage/RewindSnapshotName.hpp"
#include "Support/Files.hpp"
#include "Support/UrlEncoding.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared, and that order matters here: store takes
// clock, and cwd is built from home.root(), so home and clock must stay above them.
class RewindSnapshotStoreTest : public ::testing::Test {
  protected:
    testkit::TempHome home;
    // Shared with the store, so advancing it in a test moves the creation times the store records.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    RewindSnapshotStore store{clock};
    std::string sessionId = makeLowercaseUuid();
    fs::path cwd = home.root() / "work";

    fs::path file(const std::string& relative) const { return cwd / relative; }
    void write(const std::string& relative, const std::string& content) const {
        writeFileAtomically(file(relative), content);
    }
    // A missing file reads as "<gone>", so a comparison fails with a readable text instead of an
    // exception.
    std::string read(const std::string& relative) const {
        return readFileIfExists(file(relative)).value_or("<gone>");
    }
    // The edit tool's call order: snapshot, write, record the file written.
    void edit(const std::string& relative, const std::string& content) {
        store.snapshotBeforeWrite(sessionId, cwd.string(), file(relative).string());
        write(relative, content);
        store.recordWrite(sessionId, JudgedPlace(file(relative), JudgedPlace::FinalLink::keep));
    }
    // Hands back just the restored names. Files left alone are dropped here, so tests about those
    // call restoreFiles directly, and a RewindRestoreError passes through to the caller.
    std::vector<std::string> restore(std::int64_t target) {
        return store.restoreFiles(sessionId, cwd.string(), target).restored;
    }
    // Asks a newly built store for the folder, which works because the location depends on the
    // session and working directory and not on anything the fixture's store holds in memory.
    fs::path prompt(int index) const {
        return RewindSnapshotStore().rewindFolder(sessionId, cwd.string()) / std::to_string(index);
    }
};

// A name has to be one path component, the same on each call, and still short enough once the
// missing suffix is added.
TEST(RewindSnapshotName, PercentEncodesIntoOneComponentAndHashesLongNames) {
    EXPECT_EQ(rewindSnapshotName("a/b%c.txt"), "a%2Fb%25c.txt");
    EXPECT_EQ(rewindSnapshotName("/etc/hosts"), "%2Fetc%2Fhosts");
    // The accented letter is two bytes in UTF-8, C3 and A9, and each byte is escaped by itself.
    EXPECT_EQ(rewindSnapshotName("semi;colon space é"), "semi%3Bcolon%20space%20%C3%A9");
    // The path is normalised before it is compared and a trailing slash on the base makes no
    // difference: src/.. cancels out, leaving a.txt.
    EXPECT_EQ(rewindRelativePath("/w/p/src/../a.txt", "/w/p/"), "a.txt");
    EXPECT_EQ(rewindRelativePath("/w/p", "/w/p"), ".");
    EXPECT_EQ(rewindSnapshotName("."), "%2E") << "never the folder holding the snapshots";
    // "/w/pp" begins with the text "/w/p" but is a different folder, so the prefix must match
    // whole components. A file outside the base keeps its absolute path.
    EXPECT_EQ(rewindRelativePath("/w/pp/a.txt", "/w/p"), "/w/pp/a.txt");

    // The path has 250 characters. Escaping its two slashes adds four, giving 254, which would fit
    // in 255 by itself, but the 8 characters of ".missing" would take it to 262. The limit
    // therefore has to leave room for the suffix.
    std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/file.txt";
    std::string name = rewindSnapshotName(deep);
    EXPECT_LE(name.size() + rewindMissingSuffix.size(), 255u);
    EXPECT_EQ(name.find('/'), std::string::npos);
    // Both paths agree up to the last component, so a name merely cut short would be the same for
    // the two. The shortened name must depend on the whole path.
    EXPECT_NE(name, rewindSnapshotName(std::string(120, 'd') + "/" + std::string(120, 'e') + "/other.txt"));
    EXPECT_EQ(name, rewindSnapshotName(deep));
}

// A file called "a.missing" used to be snapshotted as the marker of "a", and a file named like a cut
// name under the cut name itself.
TEST(RewindSnapshotName, NoPathTakesAnotherPathsNameOrMarker) {
    std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/file.txt";
    // Decoding the shortened name yields a path whose plain escaping would be that same name, the
    // hardest case for keeping the two apart.
    std::string lookalike = percentDecode(rewindSnapshotName(deep)).value();
    const std::string marker(rewindMissingSuffix);
    struct Pair {
        std::string path;
        std::string other;
    } pairs[] = {{"a", "a.missing"}, {"x/y", "x/y.missing"}, {".missing", ""}, {deep, lookalike}};
    for (const auto& [path, other] : pairs) {
        std::string name = rewindSnapshotName(path);
        std::string otherName = rewindSnapshotName(other);
        // Three ways to collide: two snapshots sharing a name, the marker of the first matching
        // the snapshot of the second, and the reverse.
        EXPECT_NE(name, otherName) << path << " | " << other;
        EXPECT_NE(name + marker, otherName) << path << " | " << other;
        EXPECT_NE(name, otherName + marker) << path << " | " << other;
    }
    // Escaping the dot of a trailing ".missing" keeps the two apart: the marker for "a" is
    // "a.missing", while the snapshot of a file called "a.missing" is "a%2Emissing". Decoding
    // still gives the original path back.
    EXPECT_EQ(rewindSnapshotName("a.missing"), "a%2Emissing");
    EXPECT_EQ(percentDecode(rewindSnapshotName("x/y.missing")), "x/y.missing");
}

// If the snapshot of "a.missing" were taken for the marker of "a", the rewind would conclude that
// "a" had not existed and remove it.
TEST_F(RewindSnapshotStoreTest, AFileNamedLikeAnotherFilesMarkerIsRestoredNotDeleted) {
    write("a", "a original");
    write("a.missing", "its neighbour");
    store.beginPrompt(sessionId, cwd.string(), 0, "edit both");
    edit("a", "a changed");
    edit("a.missing", "neighbour changed");

    EXPECT_EQ(restore(0), (std::vector<std::string>{"a", "a.missing"}));
    EXPECT_EQ(read("a"), "a original");
    EXPECT_EQ(read("a.missing"), "its neighbour");
}

// Snapshots by prompt: 0 holds a.txt as "v0"; 1 marks new.txt as missing; 2 holds a.txt as "v1
// again" and the two files with awkward names; 3 holds the outside file; 4 holds a.txt as "v2" and
// new.txt as "created". The later expectations follow from this table.
TEST_F(RewindSnapshotStoreTest, ScenarioOverFivePrompts) {
    const std::string longPath = std::string(120, 'd') + "/" + std::string(120, 'e') + "/long%name.txt";
    fs::path outside = home.root() / "outside.txt";
    write("a.txt", "v0");
    write(longPath, "long original");
    write("x/b%c.txt", "percent original");
    writeFileAtomically(outside, "outside original");

    store.beginPrompt(sessionId, cwd.string(), 0, "first prompt");
    edit("a.txt", "v1");
    edit("a.txt", "v1 again"); // a second write in the same prompt keeps the first snapshot

    store.beginPrompt(sessionId, cwd.string(), 1, "create a file");
    edit("new.txt", "created");

    clock->advance(std::chrono::seconds(5));
    // The preview is cut to 240 characters, which the listing below checks against this text of
    // 300.
    store.beginPrompt(sessionId, cwd.string(), 2, std::string(300, 'p'));
    edit("a.txt", "v2");
    edit(longPath, "long changed");
    edit("x/b%c.txt", "percent changed");

    store.beginPrompt(sessionId, cwd.string(), 3, "outside");
    store.snapshotBeforeWrite(sessionId, cwd.string(), outside.string());
    writeFileAtomically(outside, "outside changed");
    store.snapshotBeforeWrite(makeLowercaseUuid(), cwd.string(),
                              file("a.txt").string()); // another session: ignored

    store.beginPrompt(sessionId, cwd.string(), 4, "delete it");
    edit("a.txt", "v4");
    // A deletion needs a snapshot first, just as a write does. It is what lets the rewind to 3
    // bring new.txt back.
    store.snapshotBeforeWrite(sessionId, cwd.string(), file("new.txt").string());
    fs::remove(file("new.txt"));

    EXPECT_EQ(readFileIfExists(prompt(0) / "files" / "a.txt"), "v0");
    // The marker takes the snapshot's place when the file did not exist before the prompt, and
    // tells a rewind to remove the file.
    EXPECT_EQ(readFileIfExists(prompt(1) / "files" / "new.txt.missing"), "1");
    EXPECT_EQ(readFileIfExists(prompt(2) / "files" / "x%2Fb%25c.txt"), "percent original");
    EXPECT_EQ(readFileIfExists(prompt(2) / "files" / rewindSnapshotName(longPath)), "long original");

    auto points = store.listPoints(sessionId, cwd.string());
    ASSERT_EQ(points.size(), 5u);
    // The file count is 1 although a.txt was written twice in this prompt, since files are counted
    // and not writes.
    EXPECT_EQ(points[0], (RewindPoint{0, VirtualClock::defaultStart, "first prompt", 1}));
    EXPECT_EQ(points[2].userPreview, std::string(240, 'p'));
    EXPECT_EQ(points[2].createdAt, VirtualClock::defaultStart + std::chrono::seconds(5));
    EXPECT_EQ(points[2].fileCount, 3);
    EXPECT_EQ(points[3].fileCount, 1);
    EXPECT_EQ(points[4].fileCount, 2);

    // Rewinding to 3: files of prompts 3 and 4 come back as they were before prompt 3.
    auto reverted = restore(3);
    // Names come back sorted, and the absolute path of the outside file comes first because a
    // slash sorts before letters.
    EXPECT_EQ(reverted, (std::vector<std::string>{outside.string(), "a.txt", "new.txt"}));
    // Prompt 3 has no snapshot of a.txt, so the one from prompt 4 is used, and that holds "v2".
    EXPECT_EQ(read("a.txt"), "v2");
    EXPECT_EQ(read("new.txt"), "created");
    EXPECT_EQ(readFileIfExists(outside), "outside original");

    // Rewinding to 1: the earliest snapshot at or after prompt 1 wins; the created file goes again.
    reverted = restore(1);
    // For a.txt the snapshot of prompt 2 beats that of prompt 4, giving "v1 again". For new.txt
    // the marker of prompt 1 beats the content kept by prompt 4, so the file is removed; the copy
    // put back by the previous restore still counts as the session's own.
    EXPECT_EQ(reverted, (std::vector<std::string>{outside.string(), "a.txt", longPath, "new.txt (removed)",
                                                  "x/b%c.txt"}));
    EXPECT_EQ(read("a.txt"), "v1 again");
    EXPECT_EQ(read(longPath), "long original");
    EXPECT_EQ(read("x/b%c.txt"), "percent original");
    EXPECT_FALSE(fs::exists(file("new.txt")));
    EXPECT_EQ(restore(1).size(), 4u) << "a file already gone is not reported";

    // A folder whose name is not a number is no prompt, so pruning must leave it in place.
    fs::create_directories(RewindSnapshotStore().rewindFolder(sessionId, cwd.string()) / "notes");
    // Prompts above 1 go and prompt 1 itself stays, leaving 0 and 1.
    store.prune(sessionId, cwd.string(), 1);
    points = store.listPoints(sessionId, cwd.string());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].promptIndex, 1);
    EXPECT_TRUE(fs::exists(RewindSnapshotStore().rewindFolder(sessionId, cwd.string()) / "notes"));

    // The active prompt fell back to 1, so the next write lands there.
    edit("a.txt", "after rewind");
    EXPECT_EQ(readFileIfExists(prompt(1) / "files" / "a.txt"), "v1 again");
    // A new prompt of that number starts its snapshots fresh: restoring to it puts back what it
    // found, never what the abandoned prompt of the same number had found.
    store.beginPrompt(sessionId, cwd.string(), 1, "a different text");
    EXPECT_FALSE(fs::exists(prompt(1))) << "a prompt's folder waits for its first file";
    edit("new.txt", "made again");
    points = store.listPoints(sessionId, cwd.string());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].userPreview, "a different text");
    EXPECT_EQ(points[1].fileCount, 1);
    // The new prompt 1 snapshotted new.txt alone. The older snapshot of a.txt under that number is
    // gone and the one in prompt 0 lies before the target, so a.txt keeps its latest text.
    EXPECT_EQ(restore(1), std::vector<std::string>{"new.txt (removed)"});
    EXPECT_EQ(read("a.txt"), "after rewind");
}

// beginPrompt by itself writes nothing to disk; the folder appears with the first snapshot. A long
// conversation without edits therefore leaves nothing behind.
TEST_F(RewindSnapshotStoreTest, OnlyPromptsThatWriteAFileLeaveAFolder) {
    write("a.txt", "before");
    for (std::int64_t index = 0; index < 3; ++index)
        store.beginPrompt(sessionId, cwd.string(), index, "prompt " + std::to_string(index));
    EXPECT_FALSE(fs::exists(RewindSnapshotStore().rewindFolder(sessionId, cwd.string())));

    clock->advance(std::chrono::seconds(7));
    store.beginPrompt(sessionId, cwd.string(), 3, "writes");
    clock->advance(std::chrono::seconds(60));
    edit("a.txt", "after");
    // The record keeps the prompt's own text and the time it began, not the time of its first write.
    EXPECT_EQ(
        store.listPoints(sessionId, cwd.string()),
        (std::vector<RewindPoint>{{3, VirtualClock::defaultStart + std::chrono::seconds(7), "writes", 1}}));
    // Prompts 0 to 2 have no folder, yet rewinding to 0 works: the restore gathers the snapshots
    // that exist from the target on and finds the one in prompt 3.
    EXPECT_EQ(restore(0), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read("a.txt"), "before");
}

// One store serves both sessions, so the active prompt has to be kept per session. With a single
// shared one, the edit made after the other session's beginPrompt would be filed under the wrong
// session.
TEST_F(RewindSnapshotStoreTest, SessionsWorkingAtOnceEachKeepTheirOwnSnapshots) {
    std::string other = makeLowercaseUuid();
    fs::path otherCwd = home.root() / "other";
    auto otherEdit = [&](const std::string& relative, const std::string& content) {
        store.snapshotBeforeWrite(other, otherCwd.string(), (otherCwd / relative).string());
        writeFileAtomically(otherCwd / relative, content);
        store.recordWrite(other, JudgedPlace(otherCwd / relative, JudgedPlace::FinalLink::keep));
    };
    write("a.txt", "mine before");
    writeFileAtomically(otherCwd / "b.txt", "theirs before");

    store.beginPrompt(sessionId, cwd.string(), 0, "mine");
    store.beginPrompt(other, otherCwd.string(), 0, "theirs");
    edit("a.txt", "mine after"); // after the other session's prompt began
    otherEdit("b.txt", "theirs after");

    EXPECT_EQ(restore(0), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read("a.txt"), "mine before");
    EXPECT_EQ(store.restoreFiles(other, otherCwd.string(), 0).restored, std::vector<std::string>{"b.txt"});
    EXPECT_EQ(readFileIfExists(otherCwd / "b.txt"), "theirs before");

    // A rewind of one session moves only its own prompt back.
    store.beginPrompt(sessionId, cwd.string(), 1, "mine again");
    store.beginPrompt(other, otherCwd.string(), 1, "theirs again");
    // Moves this session back to prompt 0 while the other stays at 1. The next edit here joins
    // a.txt in prompt 0, making two files, and the other session's edit lands in its prompt 1.
    store.prune(sessionId, cwd.string(), 0);
    edit("c.txt", "mine, after the rewind");
    otherEdit("c.txt", "theirs, second prompt");
    EXPECT_EQ(store.listPoints(sessionId, cwd.string()).size(), 1u);
    EXPECT_EQ(store.listPoints(sessionId, cwd.string()).at(0).fileCount, 2);
    auto theirs = store.listPoints(other, otherCwd.string());
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_EQ(theirs[1].fileCount, 1);
}

TEST_F(RewindSnapshotStoreTest, BrokenRecordsAndOtherFoldersInTheListing) {
    fs::path rewind = RewindSnapshotStore().rewindFolder(sessionId, cwd.string());
    write("a.txt", "before");
    store.beginPrompt(sessionId, cwd.string(), 0, "zero");
    edit("a.txt", "after");
    // Valid JSON with nothing but an index. The listing still shows the prompt, with a preview
    // made from the index plus one, no files, and a time earlier than a default Date.
    writeFileAtomically(rewind / "1" / "meta.json", "{\"promptIndex\":1}");
    fs::create_directories(rewind / "letters");
    auto points = store.listPoints(sessionId, cwd.string());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].userPreview, "zero");
    EXPECT_EQ(points[1].userPreview, "Prompt 2");
    EXPECT_EQ(points[1].fileCount, 0);
    EXPECT_LT(points[1].createdAt, Date{});
    EXPECT_TRUE(RewindSnapshotStore(clock).listPoints(makeLowercaseUuid(), cwd.string()).empty());
}

// One file that cannot be put back must not stop the others, and the error has to carry both lists
// so that the caller can report what did happen.
TEST_F(RewindSnapshotStoreTest, APartialRestoreNamesTheFilesItCouldNotPutBack) {
    write("ok.txt", "ok original");
    write("dir/blocked.txt", "blocked original");
    store.beginPrompt(sessionId, cwd.string(), 0, "edit two files");
    edit("ok.txt", "ok changed");
    edit("dir/blocked.txt", "blocked changed");
    fs::remove_all(file("dir"));
    // With a regular file named "dir" in the way, the folder needed for blocked.txt cannot be made
    // again.
    write("dir", "a file where the folder was");

    try {
        restore(0);
        FAIL() << "the blocked file cannot be restored";
    } catch (const RewindRestoreError& error) {
        EXPECT_EQ(error.restored, std::vector<std::string>{"ok.txt"});
        ASSERT_EQ(error.failed.size(), 1u);
        EXPECT_EQ(error.failed[0].path, "dir/blocked.txt");
        EXPECT_NE(std::string(error.what()).find("dir/blocked.txt"), std::string::npos);
    }
    EXPECT_EQ(read("ok.txt"), "ok original");
    // Temporary files must not stay in the workspace, even after a restore that failed halfway.
    for (const auto& entry : fs::directory_iterator(cwd))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".kestrune")) << entry.path();
}

// Asking for a snapshot of a folder records nothing, so the prompt gets no entry in the listing
// and the rewind has nothing to undo.
TEST_F(RewindSnapshotStoreTest, FoldersAreNotSnapshottedSoARewindNeverReplacesOne) {
    write("src/main.c", "int main;");
    store.beginPrompt(sessionId, cwd.string(), 0, "folders");
    store.snapshotBeforeWrite(sessionId, cwd.string(), cwd.string());
    store.snapshotBeforeWrite(sessionId, cwd.string(), file("src").string());
    write("src/other.c", "new");
    EXPECT_TRUE(store.listPoints(sessionId, cwd.string()).empty());
    EXPECT_TRUE(restore(0).empty());
    EXPECT_EQ(read("src/other.c"), "new");
    EXPECT_EQ(read("src/main.c"), "int main;");
}

// What stands at a path, a folder with everything in it: each entry's path and its content, a link's
// target, or "/" for a folder.
std::map<std::string, std::string> standing(const fs::path& path) {
    std::map<std::string, std::string> entries;
    const auto add = [&](const fs::path& entry) {
        // Looks at the entry itself without following a link, so a link is recorded by its target
        // instead of by the content behind it.
        const fs::file_status status = fs::symlink_status(entry);
        // Keys are relative to the parent, so the entry for the path itself carries its own name,
        // as in "made2.txt", and those below it read "made2.txt/deeper/notes.txt".
        entries[entry.lexically_relative(path.parent_path()).string()] =
            fs::is_symlink(status)     ? "-> " + fs::read_symlink(entry).string()
            : fs::is_directory(status) ? "/"
                                       : readFileIfExists(entry).value_or("<unreadable>");
    };
    // Asking through symlink_status means a link with no target still counts as present; nothing
    // at all gives an empty map.
    if (!fs::exists(fs::symlink_status(path)))
        return entries;
    add(path);
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            add(entry.path());
    return entries;
}

// The session made made2.txt; a rewind before that prompt removes it only while it is the regular file
// the session left there. Whatever the user put at its name since stays as it is, named with why.
TEST_F(RewindSnapshotStoreTest, ARewindRemovesOnlyTheFileTheSessionMade) {
    // The target of the link case. It is checked after each case, since removing or writing
    // through the link would show up here.
    const fs::path keep = home.root() / "keep.txt";
    writeFileAtomically(keep, "kept elsewhere");
    struct Case {
        const char* name;
        // Runs between the session's write and the rewind, playing the user's part.
        std::function<void(const fs::path& made)> meanwhile;
        // Empty: the file goes.
        std::string left;
    } cases[] = {
        {"as the session left it", [](const fs::path&) {}, ""},
        {"a folder of the user's with their files",
         [](const fs::path& made) {
             fs::remove(made);
             writeFileAtomically(made / "mine.txt", "mine");
             writeFileAtomically(made / "deeper" / "notes.txt", "notes");
             writeFileAtomically(made / "deeper" / "more.txt", "more");
         },
         "made2.txt (a folder stands there now)"},
        {"a file the user put in its place",
         [](const fs::path& made) {
             fs::remove(made);
             writeFileAtomically(made, "the user's own");
         },
         "made2.txt (not the file this session left there)"},
        {"the session's file, edited on by the user",
         [](const fs::path& made) { std::ofstream(made, std::ios::app) << " and the user's lines"; },
         "made2.txt (not the file this session left there)"},
        {"a link to a file of the user's",
         [&](const fs::path& made) {
             fs::remove(made);
             fs::create_symlink(keep, made);
         },
         "made2.txt (a link stands there now)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so that snapshots and recorded writes from the previous one
        // play no part.
        sessionId = makeLowercaseUuid();
        store.beginPrompt(sessionId, cwd.string(), 0, "make a file");
        edit("made2.txt", "the session's");
        c.meanwhile(file("made2.txt"));
        // Taken after the user's change and before the rewind, so the comparison below covers a
        // whole folder tree, a link or a file alike.
        const std::map<std::string, std::string> before = standing(file("made2.txt"));

        const RewindRestore done = store.restoreFiles(sessionId, cwd.string(), 0);

        if (c.left.empty()) {
            EXPECT_EQ(done.restored, std::vector<std::string>{"made2.txt (removed)"});
            EXPECT_TRUE(done.left.empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(file("made2.txt"))));
        } else {
            EXPECT_TRUE(done.restored.empty());
            EXPECT_EQ(done.left, std::vector<std::string>{c.left});
            EXPECT_EQ(standing(file("made2.txt")), before);
        }
        EXPECT_EQ(readFileIfExists(keep), "kept elsewhere");
        fs::remove_all(file("made2.txt"));
    }
}

// A restore goes back only into the folder the file was judged in when its snapshot was taken, reached
// without a link. A folder outside the workspace and the workspace itself, each swapped since for a
// link to the user's home: both of the prompt's files (one edited, one made) are refused and named,
// and the home's files of those names stay as they are.
TEST_F(RewindSnapshotStoreTest, ARestoreNeverGoesThroughAFolderSwappedForALink) {
    const fs::path userHome = home.root() / "user";
    struct Case {
        const char* name;
        fs::path folder;
        // As the store names the files.
        std::vector<std::string> paths;
    } cases[] = {
        {"a folder outside the workspace",
         home.root() / "outside" / "dir",
         {(home.root() / "outside" / "dir" / "made.txt").string(),
          (home.root() / "outside" / "dir" / "notes.txt").string()}},
        {"the workspace", cwd, {"made.txt", "notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(userHome / "notes.txt", "the user's notes");
        // The user's home has files of both names, so a restore that followed the link would
        // either overwrite notes.txt or remove made.txt, and the checks below would notice.
        writeFileAtomically(userHome / "made.txt", "the user's own made.txt");
        writeFileAtomically(c.folder / "notes.txt", "before");
        sessionId = makeLowercaseUuid();
        store.beginPrompt(sessionId, cwd.string(), 0, "edit and make");
        for (const char* name : {"notes.txt", "made.txt"}) {
            store.snapshotBeforeWrite(sessionId, cwd.string(), (c.folder / name).string());
            writeFileAtomically(c.folder / name, "the session's");
            store.recordWrite(sessionId, JudgedPlace(c.folder / name));
        }
        const fs::path moved = c.folder.string() + ".moved";
        // The real folder is moved aside, not deleted, so the test can also check that its files
        // were left as the session wrote them.
        fs::rename(c.folder, moved);
        fs::create_directory_symlink(userHome, c.folder);

        try {
            store.restoreFiles(sessionId, cwd.string(), 0);
            // Records the failure without leaving the test, so the folder is still put back at the
            // end of the loop.
            ADD_FAILURE() << "a restore went through the link";
        } catch (const RewindRestoreError& error) {
            EXPECT_TRUE(error.restored.empty());
            ASSERT_EQ(error.failed.size(), 2u);
            for (std::size_t i = 0; i < 2; ++i) {
                // The failures come sorted, made.txt before notes.txt, although they were written
                // the other way round. Files in the workspace are named relative to it, those
                // outside by their full path.
                EXPECT_EQ(error.failed[i].path, c.paths[i]);
                EXPECT_EQ(error.failed[i].reason, "the folder " + c.folder.string() + " is now a link");
            }
        }
        EXPECT_EQ(readFileIfExists(userHome / "notes.txt"), "the user's notes");
        EXPECT_EQ(readFileIfExists(userHome / "made.txt"), "the user's own made.txt");
        EXPECT_EQ(readFileIfExists(moved / "notes.txt"), "the session's");
        // Removes the link itself and not the folder it points to, which frees the name for the
        // real folder.
        fs::remove(c.folder);
        fs::rename(moved, c.folder);
    }
}

// Records written before places and the session's files were kept: a file still goes back into the
// workspace and a made file is removed, but a folder standing where one was made is left.
TEST_F(RewindSnapshotStoreTest, SnapshotsFromBeforePlacesWereKeptStillRestore) {
    write("a.txt", "before");
    store.beginPrompt(sessionId, cwd.string(), 0, "older");
    edit("a.txt", "after");
    edit("made.txt", "made");
    edit("gone.txt", "made");
    // Overwrites the record with one that has just these four fields, so the restore has to manage
    // without a stored place for each file.
    writeFileAtomically(
        prompt(0) / "meta.json",
        R"({"promptIndex":0,"createdAt":0,"userPreview":"older","paths":["a.txt","made.txt","gone.txt"]})");
    // Takes away the session's record of the files it wrote. The restore then cannot compare
    // made.txt with what was left there, and removes it on the strength of its marker.
    fs::remove_all(RewindSnapshotStore().rewindFolder(sessionId, cwd.string()) / "written");
    fs::remove(file("gone.txt"));
    write("gone.txt/mine.txt", "mine");

    const RewindRestore done = store.restoreFiles(sessionId, cwd.string(), 0);
    EXPECT_EQ(done.restored, (std::vector<std::string>{"a.txt", "made.txt (removed)"}));
    // That a folder stands there can be seen on disk, so this refusal needs no record of the
    // session's writes.
    EXPECT_EQ(done.left, std::vector<std::string>{"gone.txt (a folder stands there now)"});
    EXPECT_EQ(read("a.txt"), "before");
    EXPECT_EQ(read("gone.txt/mine.txt"), "mine");
}

TEST_F(RewindSnapshotStoreTest, ModesHaveTheirTexts) {
    EXPECT_EQ(title(RewindMode::all), "Conversation + files");
    EXPECT_EQ(subtitle(RewindMode::filesOnly), "Restore files only; keep the full conversation");
    EXPECT_EQ(fromRawValue<RewindMode>("conversationOnly"), RewindMode::conversationOnly);
    // Raw values match by exact case, so the capital letter makes this text no mode at all.
    EXPECT_FALSE(fromRawValue<RewindMode>("All"));
}

} // namespace
} // namespace kestrune
