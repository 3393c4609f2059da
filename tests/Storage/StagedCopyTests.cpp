/*
 * Checks that a file or folder can take the place of whatever stands at a target path by way of a
 * staging copy. The tests build their sources in a temporary folder, call copyIntoPlace or
 * copyFileIntoPlace, then look at what the target holds and whether a dot-named entry is left
 * beside it. The last test also passes a WorkspaceWriter and expects its records folder to end up
 * empty or absent.
 */
#include "Storage/StagedCopy.hpp"

#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Looks at the direct children of the folder and not below them, which is enough to see a staging
// copy left beside a target.
bool onlyVisibleEntries(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("."))
            return false;
    }
    return true;
}

TEST(StagedCopy, ReplacesFilesAndFoldersInEitherDirection) {
    testkit::TempDir dir;
    dir.write("new.txt", "new");
    dir.write("target.txt", "old");
    copyIntoPlace(dir / "new.txt", dir / "target.txt");
    EXPECT_EQ(dir.read("target.txt"), "new");

    dir.write("folder/a.txt", "a");
    // target.txt is a file at this point, so it has to give way to a folder of the same name; the
    // next copy turns it back.
    copyIntoPlace(dir / "folder", dir / "target.txt");
    EXPECT_EQ(dir.read("target.txt/a.txt"), "a");
    copyIntoPlace(dir / "new.txt", dir / "target.txt");
    EXPECT_EQ(dir.read("target.txt"), "new");
    EXPECT_TRUE(onlyVisibleEntries(dir.path()));
}

TEST(StagedCopy, AFailedCopyLeavesTheOldTargetAndNoStagingCopy) {
    testkit::TempDir dir;
    dir.write("source/a.txt", "a");
    // A named pipe is neither a file nor a folder, and it is what makes copying this source throw.
    ASSERT_EQ(::mkfifo((dir / "source/pipe").c_str(), 0600), 0);
    dir.write("target/kept.txt", "kept");
    EXPECT_THROW(copyIntoPlace(dir / "source", dir / "target"), fs::filesystem_error);
    EXPECT_EQ(dir.read("target/kept.txt"), "kept");
    EXPECT_TRUE(onlyVisibleEntries(dir.path()));
}

TEST(StagedCopy, AFileCopiedIntoPlaceReplacesWhatStandsThereAndLeavesNothingBeside) {
    testkit::TempDir dir;
    testkit::TempDir otherFallback;
    // Staging beside on the same file system, or (where /dev/shm is another one) an unnamed file.
    fs::path shm = fs::is_directory("/dev/shm")
                       ? fs::path("/dev/shm") / ("kestrune-copy-test-" + makeLowercaseUuid())
                       : otherFallback / "other";
    fs::create_directories(shm);
    // The one entry that belongs in the staging folder: the count of 1 further down means nothing
    // was left there and this was not removed.
    dir.write("staging/.keep", "");
    const ZoriPaths paths(dir / "zori", dir / "support");
    const WorkspaceWriter writer(paths);
    dir.write("source.txt", "snapshot");
    ::chmod((dir / "source.txt").c_str(), 0640);
    for (const fs::path& workspace : {dir / "workspace", shm}) {
        for (const char* standing : {"nothing", "a file", "a folder"}) {
            SCOPED_TRACE(workspace.string() + ", " + standing);
            fs::path target = workspace / "target.txt";
            // The round before left its copy here, so each case starts by clearing the target.
            fs::remove_all(target);
            fs::create_directories(workspace);
            if (std::string(standing) == "a file")
                std::ofstream(target) << "old";
            else if (std::string(standing) == "a folder")
                fs::create_directories(target / "inner");
            copyFileIntoPlace(dir / "source.txt", JudgedPlace(target, JudgedPlace::FinalLink::keep),
                              dir / "staging", writer);
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "snapshot");
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
            EXPECT_TRUE(onlyVisibleEntries(workspace));
            EXPECT_EQ(std::distance(fs::directory_iterator(dir / "staging"), fs::directory_iterator()), 1);
            EXPECT_TRUE(!fs::exists(paths.workspaceWritesDirectory()) ||
                        fs::is_empty(paths.workspaceWritesDirectory()));
        }
    }
    fs::remove_all(shm);
}

} // namespace
} // namespace kestrune
