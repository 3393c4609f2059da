#include "Storage/StagedCopy.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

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
    copyIntoPlace(dir / "folder", dir / "target.txt");
    EXPECT_EQ(dir.read("target.txt/a.txt"), "a");
    copyIntoPlace(dir / "new.txt", dir / "target.txt");
    EXPECT_EQ(dir.read("target.txt"), "new");
    EXPECT_TRUE(onlyVisibleEntries(dir.path()));
}

TEST(StagedCopy, AFailedCopyLeavesTheOldTargetAndNoStagingCopy) {
    testkit::TempDir dir;
    dir.write("source/a.txt", "a");
    ASSERT_EQ(::mkfifo((dir / "source/pipe").c_str(), 0600), 0);
    dir.write("target/kept.txt", "kept");
    EXPECT_THROW(copyIntoPlace(dir / "source", dir / "target"), fs::filesystem_error);
    EXPECT_EQ(dir.read("target/kept.txt"), "kept");
    EXPECT_TRUE(onlyVisibleEntries(dir.path()));
}

} // namespace
} // namespace kestrune
