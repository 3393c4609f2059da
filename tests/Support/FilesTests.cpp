/*
 * Checks file helpers against a real temporary folder: whole-file replacement, reading, line-wise
 * appending and path clean-up, followed by the settings stores that persist keys as JSON. Failure
 * cases are provoked with real obstacles, such as a folder in the file's place or a file size
 * limit, and the tests then look at what is left on disk. The settings tests open a second store
 * on the same path, because only that shows what reached the file and not just memory.
 */
#include "Support/Defaults.hpp"
#include "Support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>

#include <iterator>
#include <limits>

using namespace kestrune;
using kestrune::testkit::TempDir;

namespace {

// Counts direct entries, files and folders alike, without descending. A default-constructed
// iterator marks the end.
std::ptrdiff_t entryCount(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// The bytes the calling thread has handed to write calls so far, as the kernel counts them.
std::uint64_t bytesWrittenByThisThread() {
    // Linux lists one "name: number" pair per line here. The wchar count covers bytes passed to
    // write calls whether or not they reached the disk, and the per-thread path leaves out what
    // other threads write.
    std::ifstream io("/proc/thread-self/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value) {
        if (field == "wchar:")
            return value;
    }
    // Two failed reads would both give 0 and compare as equal, so the failure is recorded here to
    // keep the caller's check from passing for nothing.
    ADD_FAILURE() << "no wchar in /proc/thread-self/io";
    return 0;
}

} // namespace

// The second text is shorter on purpose: overwriting in place without truncating would leave the
// tail of the first. A count of one entry shows that no temporary stayed beside the file, and the
// missing parent folders were created on the way.
TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
    TempDir dir;
    auto file = dir / "nested/folder/data.json";
    writeFileAtomically(file, "first version, longer");
    writeFileAtomically(file, "second");
    EXPECT_EQ(readFileIfExists(file), "second");
    EXPECT_EQ(entryCount(file.parent_path()), 1);
}

TEST(Files, FailedReplaceThrowsAndLeavesNoTemporary) {
    TempDir dir;
    // A folder that is not empty cannot be replaced by a file, so the write fails at its last
    // step, when a temporary could be left behind.
    fs::create_directories(dir / "data.json" / "inside");
    EXPECT_THROW(writeFileAtomically(dir / "data.json", "{}"), std::system_error);
    // A file where a folder is needed fails too, before anything is written.
    dir.write("blocker", "x");
    EXPECT_THROW(writeFileAtomically(dir / "blocker" / "data.json", "{}"), std::system_error);
    // Only the data.json folder and the blocker file may remain.
    EXPECT_EQ(entryCount(dir.path()), 2);
}

TEST(Files, SecretModeHoldsFromCreation) {
    TempDir dir;
    auto file = dir / "auth.json";
    writeFileAtomically(file, "{}", fs::perms::owner_read | fs::perms::owner_write);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, RewriteWithoutModeKeepsThePermissionsOfTheReplacedFile) {
    TempDir dir;
    auto secret = dir / "auth.json";
    writeFileAtomically(secret, "{\"token\":1}", fs::perms::owner_read | fs::perms::owner_write);
    // A later rewrite that names no mode (a sign-out removal) must not widen a secrets file.
    writeFileAtomically(secret, "{}");
    auto fresh = dir / "new.json";
    // With no earlier file to take permissions from, the default of 0644 applies.
    writeFileAtomically(fresh, "{}");
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A missing file is a normal state and gives an empty result. A folder does exist but cannot be
// read as a file, so it must throw; otherwise a caller would take the trouble for a first start.
TEST(Files, MissingFileReadsAsNothingButOtherFailuresThrow) {
    TempDir dir;
    EXPECT_FALSE(readFileIfExists(dir / "missing"));
    fs::create_directories(dir / "folder");
    EXPECT_THROW(readFileIfExists(dir / "folder"), std::system_error);
}

TEST(Files, AppendLineCreatesAndAppends) {
    TempDir dir;
    auto file = dir / "a/log.jsonl";
    appendLine(file, "{\"n\":1}");
    appendLine(file, "{\"n\":2}");
    EXPECT_EQ(readFileIfExists(file), "{\"n\":1}\n{\"n\":2}\n");
}

TEST(Files, AppendLineStartsANewLineAfterAnUnfinishedOne) {
    TempDir dir;
    // The last line lacks its newline, as after an interrupted write. The append adds one first,
    // so the torn record stays broken on its own line and the new one remains readable.
    auto file = dir.write("log.jsonl", "{\"n\":1}\n{\"n\":2");
    appendLine(file, "{\"n\":3}");
    EXPECT_EQ(readFileIfExists(file), "{\"n\":1}\n{\"n\":2\n{\"n\":3}\n");
}

// A disk that fills up mid-line (here: a child process may not make files larger than 40 bytes, and
// is told so by EFBIG rather than killed): the failed append takes back the part it wrote, so the file
// ends with its last whole line and the next append starts clean.
TEST(Files, AFailedAppendLeavesNoTornLine) {
    // The file starts at 16 bytes and the limit is 40, so only 24 bytes of the 51-byte line fit.
    // That makes the write stop partway rather than fail before the first byte.
    TempDir dir;
    const fs::path file = dir.write("log.jsonl", "{\"n\":1}\n{\"n\":2}\n");
    // The limit applies to a whole process, and a lowered hard limit cannot be raised again
    // without privileges, so a child takes it and the test process stays unrestricted.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on each path: returning would let it carry on with the
    // remaining tests as a second copy of the runner. Its exit code is the only verdict the parent
    // gets.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{40, 40};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            appendLine(file, "{\"n\":3,\"text\":\"longer than the disk has room for\"}");
        } catch (const std::system_error& error) {
            ::_exit(error.code() == std::errc::file_too_large ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status has meaning only after a normal exit; a child killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the append did not fail; 2: it failed otherwise";
    EXPECT_EQ(readFileIfExists(file), "{\"n\":1}\n{\"n\":2}\n");
    appendLine(file, "{\"n\":4}");
    EXPECT_EQ(readFileIfExists(file), "{\"n\":1}\n{\"n\":2}\n{\"n\":4}\n");
}

// Passing false turns off the creation of parent folders, so a late append cannot bring back a
// folder that was deleted.
TEST(Files, AppendLineCanRefuseToRecreateARemovedFolder) {
    TempDir dir;
    EXPECT_THROW(appendLine(dir / "gone/log.jsonl", "{}", false), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

// A name followed by ".." cancels out, as in /a/b/../c giving /a/c, and ".." at the root stays at
// the root. The trailing slash goes except for "/" itself, and a leading "~" becomes HOME, which
// is fixed here so the results do not depend on who runs the test.
TEST(Files, StandardizedPathRemovesDotsAndSeparators) {
    kestrune::testkit::ScopedEnv home("HOME", "/home/me");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/", "/a/b"},           {"/a/./b", "/a/b"}, {"/a//b", "/a/b"}, {"/a/b/../c", "/a/c"},
                 {"~/work", "/home/me/work"}, {"~", "/home/me"},  {"/", "/"},        {"/..", "/"}};
    for (const auto& c : cases)
        EXPECT_EQ(standardizedPath(c.in), c.out) << c.in;
}

// The first store is never flushed, so its values reach the file through its destructor. The later
// removal is flushed because that store is still alive when a second one reads the file.
TEST(Defaults, FileDefaultsPersistAndKeepAnUnreadableFileAside) {
    TempDir dir;
    auto file = dir / "config/Kestrune/defaults.json";
    {
        FileDefaults defaults(file);
        defaults.set("kestrune.demoMode", true);
        defaults.set("kestrune.inferenceProvider", "zori");
    }
    FileDefaults reread(file);
    EXPECT_TRUE(reread.boolValue("kestrune.demoMode"));
    EXPECT_EQ(reread.stringValue("kestrune.inferenceProvider"), "zori");
    reread.remove("kestrune.demoMode");
    reread.flush();
    EXPECT_FALSE(FileDefaults(file).contains("kestrune.demoMode"));

    dir.write("config/Kestrune/defaults.json", "{ not json");
    FileDefaults broken(file);
    broken.set("kestrune.demoMode", false);
    // Read straight after set, with no flush, so the unparsable text must already be kept aside by
    // the time set returns.
    EXPECT_EQ(dir.read("config/Kestrune/defaults.json.unreadable"), "{ not json");
}

// JSON has no form for NaN. If a store kept such a value, later writes of the whole document would
// fail along with it, so set throws and leaves the key absent. The memory store follows the same
// rule, so code tested with it meets the same refusal.
TEST(Defaults, ANonFiniteValueIsRefusedAndDoesNotBlockLaterWrites) {
    TempDir dir;
    auto file = dir / "defaults.json";
    FileDefaults defaults(file);
    MemoryDefaults memory;
    // The casts give both pointers one type, which the braced list needs for its element type to
    // be deduced.
    for (Defaults* store : {static_cast<Defaults*>(&defaults), static_cast<Defaults*>(&memory)}) {
        EXPECT_THROW(store->set("kestrune.ratio", std::numeric_limits<double>::quiet_NaN()), JsonEncodeError);
        EXPECT_FALSE(store->contains("kestrune.ratio"));
    }
    defaults.set("kestrune.demoMode", true);
    defaults.flush();
    EXPECT_TRUE(FileDefaults(file).boolValue("kestrune.demoMode"));
}

// Changes made in a burst (a slider dragged, a picker stepped) cost the caller no disk write: the
// store's writer lands the newest values, and whatever is pending when the store goes is written.
TEST(Defaults, ABurstOfChangesLandsItsNewestValues) {
    TempDir dir;
    auto file = dir / "defaults.json";
    {
        FileDefaults defaults(file);
        const std::uint64_t writtenBefore = bytesWrittenByThisThread();
        for (int step = 0; step <= 200; ++step) {
            defaults.set("kestrune.textSize", step);
            // A new value is visible to the caller at once, whether or not it has been written.
            EXPECT_EQ(defaults.value("kestrune.textSize"), Json(step));
        }
        defaults.flush();
        // After flush the data is on disk, yet this thread's count has not moved, so the writing
        // happened on another thread.
        EXPECT_EQ(bytesWrittenByThisThread(), writtenBefore) << "the caller wrote the file itself";
        EXPECT_EQ(FileDefaults(file).value("kestrune.textSize"), Json(200));
        // These two changes are left unflushed, so only the store's destruction can land them.
        defaults.set("kestrune.appearance", "dark");
        defaults.remove("kestrune.textSize");
    }
    FileDefaults reread(file);
    EXPECT_EQ(reread.stringValue("kestrune.appearance"), "dark");
    EXPECT_FALSE(reread.contains("kestrune.textSize"));
}

TEST(Defaults, StandardLocationFollowsXdgConfigHome) {
    kestrune::testkit::ScopedEnv home("HOME", "/home/me");
    {
        kestrune::testkit::ScopedEnv config("XDG_CONFIG_HOME", "/etc/me");
        EXPECT_EQ(FileDefaults::standardLocation(), fs::path("/etc/me/Kestrune/defaults.json"));
    }
    // No value, an empty one and a relative path all fall back to .config under HOME. A relative
    // folder would make the location depend on the working directory.
    for (std::optional<std::string> unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>("relative/config")}) {
        kestrune::testkit::ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(FileDefaults::standardLocation(), fs::path("/home/me/.config/Kestrune/defaults.json"));
    }
}
