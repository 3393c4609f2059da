/*
 * Checks that a CoreServices graph keeps to the home and support folder it is given, holds a lock
 * on both while it lives, and clears what a crashed run left when it starts. The graphs are built
 * from optionsOn over temporary directories, with defaults and secrets kept in memory, so what two
 * graphs can share is files alone. The locks last as long as the graph, so a test that opens a
 * home again first lets the earlier graph leave its scope. Crashes are played either by planting a
 * leftover file or by killing a child process that holds the home.
 */
#include "Engine/CoreServices.hpp"

#include "Support/Files.hpp"
#include "support/CrashingChild.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// The home and the support folder are siblings under root, so a test can keep one and swap the
// other. Each call makes new stores and a new executor.
CoreServices::Options optionsOn(const fs::path& root) {
    CoreServices::Options options;
    options.paths = ZoriPaths(root / "zori", root / "support");
    options.userHome = root / "user";
    options.mainExecutor = std::make_shared<ManualExecutor>();
    options.defaults = std::make_shared<MemoryDefaults>();
    options.secrets = std::make_shared<MemorySecretStore>();
    // Swallows links, so that no test run can open a browser.
    options.openUrl = [](const std::string&) {};
    return options;
}

// Paths are relative to root and sorted, since directory iteration has no set order. An error,
// such as a root that does not exist, ends the walk without throwing and leaves what was found so
// far.
std::vector<std::string> filesUnder(const fs::path& root) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CoreServices, TwoGraphsOnTwoHomesInOneProcessNeverSeeEachOthersFiles) {
    // The environment names a third home: nothing may land there.
    testkit::TempHome environment;
    testkit::TempDir first, second;
    CoreServices a(optionsOn(first.path()));
    CoreServices b(optionsOn(second.path()));

    a.sessions().createSession("/work/a", "model-a");
    a.config().setDefaultModel("zori-only-in-a");
    writeFileAtomically(a.paths().memoryDirectory() / "MEMORY.md", "# a's memory\n");
    a.permissionGrants()->addGlobalKey("read_file");
    a.sessionCache().bootstrap();
    b.sessionCache().bootstrap();
    // Both read their files again, so the check covers the disk: had the graphs shared a config
    // file, b would now take up a's model.
    a.config().reload();
    b.config().reload();

    EXPECT_EQ(a.sessions().listAllSummaries(10).size(), 1u);
    EXPECT_TRUE(b.sessions().listAllSummaries(10).empty());
    EXPECT_EQ(a.config().config().defaultModel, "zori-only-in-a");
    // Compared with a's model only, so the test does not depend on what the default is.
    EXPECT_NE(b.config().config().defaultModel, "zori-only-in-a");
    EXPECT_EQ(a.memory().readMemoryFile(), "# a's memory\n");
    EXPECT_EQ(b.memory().readMemoryFile(), "");
    EXPECT_TRUE(a.permissionGrants()->isGranted("read_file", std::nullopt));
    EXPECT_FALSE(b.permissionGrants()->isGranted("read_file", std::nullopt));
    EXPECT_TRUE(fs::exists(first / "support" / "SessionCache.store"));
    EXPECT_TRUE(fs::exists(second / "support" / "SessionCache.store"));
    EXPECT_EQ(filesUnder(environment.root()), std::vector<std::string>{});
}

TEST(CoreServices, ASecondGraphOnTheSameHomeIsRefusedWhileTheFirstLives) {
    testkit::TempDir dir;
    {
        CoreServices first(optionsOn(dir.path()));
        EXPECT_THROW(CoreServices second(optionsOn(dir.path())), ProcessLockHeldError);
        // Asks for the bare lock, which shows that the failed attempt above did not release it.
        EXPECT_THROW(ProcessLock(CoreServices::lockFile(first.paths())), ProcessLockHeldError);
    }
    // The first graph has left its scope and released its locks, so the same process can open the
    // home again.
    EXPECT_NO_THROW(CoreServices again(optionsOn(dir.path())));
}

TEST(CoreServices, AGraphOnAHomeAnotherGraphHoldsIsRefusedWhateverItsSupportFolder) {
    // Another XDG_DATA_HOME, or a run given the home by name, pairs the home with another
    // application-support folder; and one support folder may be given another home.
    testkit::TempDir dir;
    // Holds the home's lock and the support folder's lock. Each case below reuses one of the two
    // folders and replaces the other, so just one lock can refuse it.
    CoreServices first(optionsOn(dir.path()));
    const struct {
        const char* name;
        ZoriPaths paths;
        fs::path lockNamed;
    } cases[] = {
        {"the same home", ZoriPaths(dir / "zori", dir / "other-support"),
         CoreServices::homeLockFile(first.paths())},
        {"the same support folder", ZoriPaths(dir / "other-zori", dir / "support"),
         CoreServices::lockFile(first.paths())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = optionsOn(dir.path());
        options.paths = c.paths;
        // EXPECT_THROW would not do here, as the error's holder and message are checked too.
        try {
            CoreServices second(std::move(options));
            ADD_FAILURE() << "a second graph was built";
        } catch (const ProcessLockHeldError& error) {
            // Both graphs live in this process, so the holder is the test's own pid.
            EXPECT_EQ(error.holder, ::getpid());
            EXPECT_NE(std::string(error.what()).find(c.lockNamed.string()), std::string::npos)
                << error.what();
        }
    }
}

TEST(CoreServices, StartUpFinishesWhatACrashLeftBehind) {
    testkit::TempDir dir;
    auto options = optionsOn(dir.path());
    // Worked out while options still has its paths, since options is moved into the graph below.
    fs::path history = options.paths.sessionDirectory("/work/a", "demo-guide") / "chat_history.jsonl";
    writeFileAtomically(history, "{}\n");
    // What a write killed before its rename leaves beside the file.
    fs::path debris = history.parent_path() / ".chat_history.jsonl.tmp-a1B2c3";
    writeFileAtomically(debris, std::string(1024, 'x'));
    fs::last_write_time(debris, fs::file_time_type::clock::now() - std::chrono::hours(1));

    CoreServices services(std::move(options));
    // The sweep of session folders may outlast the constructor, so the test waits before it looks.
    // This fresh home has no clean end file, which is why the folders are swept at all.
    services.sessionFolderRecovery().waitUntilDone();
    EXPECT_FALSE(fs::exists(debris));
    EXPECT_TRUE(fs::exists(history));
}

// Only a write cut short leaves a temporary in a session folder, so those folders, as many as the
// sessions kept, are walked only after a run that did not end cleanly; the top folders always are.
TEST(CoreServices, SessionFoldersAreSweptOnlyAfterARunThatDidNotEndCleanly) {
    testkit::TempDir dir;
    // Built for its paths alone: no graph is opened and no lock is taken yet.
    const ZoriPaths paths = optionsOn(dir.path()).paths;
    const fs::path inSession =
        paths.sessionDirectory("/work/a", "demo-guide") / ".chat_history.jsonl.tmp-a1B2c3";
    const fs::path atTop = paths.home() / ".config.toml.tmp-a1B2c3";
    const auto leaveDebris = [&] {
        // The order matters: the kill below waits for atTop, so inSession must be in place before
        // it.
        writeFileAtomically(inSession, "cut short");
        writeFileAtomically(atTop, "cut short");
    };

    // A run killed while it holds the home leaves no mark behind.
    const int signal = testkit::runAndKillWhen(
        [&] {
            CoreServices killed(optionsOn(dir.path()));
            leaveDebris();
            // The graph must stay alive until the kill, so that its destructor never runs. A
            // handled signal makes pause return, hence the loop.
            for (;;)
                ::pause();
        },
        [&] { return fs::exists(atTop); });
    ASSERT_EQ(signal, SIGKILL);
    EXPECT_FALSE(fs::exists(CoreServices::cleanEndFile(paths)));
    {
        CoreServices afterCrash(optionsOn(dir.path()));
        afterCrash.sessionFolderRecovery().waitUntilDone();
        EXPECT_FALSE(fs::exists(inSession));
        EXPECT_FALSE(fs::exists(atTop));
        EXPECT_FALSE(fs::exists(CoreServices::cleanEndFile(paths))) << "taken away while the run lasts";
    }
    // Written as afterCrash was destroyed at the end of its scope.
    EXPECT_TRUE(fs::exists(CoreServices::cleanEndFile(paths)));

    leaveDebris();
    CoreServices afterCleanEnd(optionsOn(dir.path()));
    // Nothing is waited for: a sweep that was skipped counts as done at once.
    EXPECT_TRUE(afterCleanEnd.sessionFolderRecovery().isDone());
    EXPECT_TRUE(fs::exists(inSession)) << "a clean end leaves nothing there to look for";
    // The top folders are swept before the constructor returns, so this needs no wait either.
    EXPECT_FALSE(fs::exists(atTop));
}

} // namespace
} // namespace kestrune
