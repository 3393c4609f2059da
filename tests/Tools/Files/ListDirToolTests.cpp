#include "Tools/Files/ListDirTool.hpp"

#include "Tools/Files/FileToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::runTool;

TEST(ListDirTool, ListsOneFolderSortedByCodePointWithFoldersMarked) {
    testkit::TempDir dir;
    for (const char* name :
         {"alpha", "Zeta", "e\xCC\x81t\xC3\xA9", "\xC3\xA9z", "b.txt", ".hidden", ".git/config"})
        dir.write(name, "x");
    fs::create_directories(dir / "beta");
    fs::create_directories(dir / "empty");
    fs::create_symlink("beta", dir / "link");
    ListDirTool tool(testkit::fileToolServices(dir.path()));
    const std::string root = dir.path().string();

    // An é written decomposed sorts as the precomposed letter (U+00E9, after every ASCII letter), not as "e".
    EXPECT_EQ(
        runTool(tool, "{}", dir.path()),
        ToolResult::ok(root +
                       " (8 items)\nZeta\nalpha\nb.txt\nbeta/\nempty/\nlink\ne\xCC\x81t\xC3\xA9\n\xC3\xA9z"));
    EXPECT_EQ(runTool(tool, R"({"target_directory":"empty"})", dir.path()),
              ToolResult::ok(root + "/empty (0 items)"));
    EXPECT_EQ(
        runTool(tool, R"({"target_directory":"beta/.."})", dir.path()).output.substr(0, root.size() + 8),
        root + "/beta/..");
    EXPECT_EQ(runTool(tool, R"({"target_directory":"missing"})", dir.path()),
              ToolResult::fail("Cannot list " + root + "/missing"));
    EXPECT_EQ(runTool(tool, R"({"target_directory":"b.txt"})", dir.path()),
              ToolResult::fail("Cannot list " + root + "/b.txt"));

    ListDirTool refusing({dir.path(), std::make_shared<testkit::RefusingAccess>()});
    EXPECT_EQ(runTool(refusing, "{}", dir.path()), ToolResult::fail("No access to " + root));
}

TEST(ListDirTool, CountsOneItemAsItems) {
    testkit::TempDir dir;
    dir.write("only", "");
    ListDirTool tool(testkit::fileToolServices(dir.path()));
    EXPECT_EQ(runTool(tool, R"({"target_directory":"/"})", dir.path()).isError, false);
    EXPECT_EQ(runTool(tool, R"({"target_directory":")" + dir.path().string() + "\"}", dir.path()).output,
              dir.path().string() + " (1 items)\nonly");
}

} // namespace
} // namespace kestrune
